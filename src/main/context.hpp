// The build-time configuration: identity, component settings, the start page, the
// default window icon and the permission manifests, all built into the program.
#pragma once

#include "weft/context.hpp"

namespace halvorine {

/// The page assets built into the program: "/index.html", the start page,
/// Brotli-compressed.
weft::Assets embedded_assets();

/// Assembles the configuration from the embedded files and `assets`. Reads no file
/// and no environment. A version that isn't a semantic version, or an embedded
/// file that doesn't read, is a fault.
weft::Context build_context(weft::Assets assets);

}  // namespace halvorine
