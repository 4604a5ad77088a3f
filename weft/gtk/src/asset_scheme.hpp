// The asset URI scheme: pages at "weft://localhost/…" are the app's embedded
// assets, as BackendHost::asset gives them.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string_view>

#include "weft/context.hpp"

namespace weft::gtk {

/// Finds the asset for a request's path on behalf of the web view that made it;
/// nothing when the web view belongs to no window of the backend.
using AssetSource =
    std::function<std::optional<std::optional<Asset>>(WebKitWebView* view, std::string_view path)>;

/// Registers kAssetScheme on the default web context and with its security
/// manager as secure (a page there is a secure context) and CORS-enabled (a page
/// there may fetch http and https resources, mode "no-cors" included). Does
/// something only on the first call in the process; call it before the first
/// web view exists. Every request is finished: with the asset, with status 404
/// when there is none, or with an error for a request of no window or of another
/// host than "localhost". No CORS header is added to any answer.
void register_asset_scheme(AssetSource source);

}  // namespace weft::gtk
