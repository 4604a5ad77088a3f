// The GTK 3 + WebKitGTK 4.1 backend: each window is an undecorated-or-not
// GtkWindow holding one WebKitWebView; the loop is GLib's default main context.
//
// Pages are served from the URI scheme kAssetScheme ("weft://localhost/…"),
// registered once per process as secure and CORS-enabled before the first page
// loads. The display is opened when the loop starts (Backend::run): until then
// the backend needs none, so a launch that hands over to a running instance
// never touches the display.
#pragma once

#include <memory>

#include "weft/backend.hpp"

namespace weft::gtk {

/// A new backend. The calling thread is taken as the UI thread until run()
/// makes the thread that runs the loop the UI thread. Backend::run fails with
/// exit code 1, after one line on standard error, when no display can be opened.
std::shared_ptr<Backend> make_backend();

}  // namespace weft::gtk
