// The build-time configuration: identity, component settings, the start page, the
// default window icon and the permission manifests, all built into the program.
#pragma once

#include <string_view>

#include "weft/context.hpp"

namespace halvorine {

/// The page assets built into the program: "/index.html", the start page,
/// Brotli-compressed.
weft::Assets embedded_assets();

/// Assembles the configuration from the embedded files and `assets`. Reads no file
/// and no environment. `update_pubkey`, when not empty, is the updater's `pubkey`
/// in place of the embedded one: a build that signs its own test releases carries
/// its own key. A version that isn't a semantic version, or an embedded file that
/// doesn't read, is a fault.
weft::Context build_context(weft::Assets assets, std::string_view update_pubkey = {});

}  // namespace halvorine
