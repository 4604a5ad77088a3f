// App windows: a frameless window with one web view that shows the start page,
// then the Site page it was opened for.
#pragma once

#include <string>

#include "base/expected.hpp"
#include "weft/app.hpp"
#include "weft/task.hpp"
#include "weft/window.hpp"

namespace halvorine {

/// Opens an app window for `path` (not tested here: callers pass a path they
/// tested or built). The first request gets the label "main", later ones
/// "window-{n}". UI thread; tasks call it through weft::on_ui().
base::Result<weft::Window> open_app_window(const weft::App& app, const std::string& path);

/// Switches off the platform web view's zoom, browser shortcuts, password and
/// autofill offers, status bar and pinch zoom where the platform has them.
void configure_web_view(weft::PlatformWebview& webview);

/// Opens a window for a Site link; logs "couldn't open a window: {}" on failure.
weft::Task<void> open_window_task(weft::App app, std::string path);
/// Opens a window for an "open" link; logs "couldn't open {}: {}" on failure.
weft::Task<void> open_link_window_task(weft::App app, std::string path);

}  // namespace halvorine
