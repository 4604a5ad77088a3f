// The waiting update, as the Site's pages see it: the bodies of the bridge's two
// update commands. The bridge's command table (bridge/dispatch.hpp) runs the Site
// guard before each.
#pragma once

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "weft/app.hpp"
#include "weft/window.hpp"

namespace halvorine {

/// The waiting update's version, or null when none waits. UI thread.
base::Result<nlohmann::json> app_update_ready(const weft::App& app, const weft::Window& webview);
/// Logs "app updates: installing" and installs the waiting update with relaunch;
/// a started installer ends the process. With nothing waiting the app ends
/// (exit code 0). Error: "couldn't install the update: {}". UI thread.
base::Result<nlohmann::json> app_update_install(const weft::App& app, const weft::Window& webview);

}  // namespace halvorine
