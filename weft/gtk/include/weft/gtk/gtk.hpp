// The GTK 3 + WebKitGTK 4.1 backend: each window is a GtkWindow holding one
// WebKitWebView; the loop is GLib's default main context.
//
// What it means on this platform:
//  - Pages of the app are served from the URI scheme kAssetScheme
//    ("weft://localhost/…"), registered once per process, before the first page
//    loads, as secure and CORS-enabled: a page there is a secure context and may
//    fetch http and https resources (mode "no-cors" included).
//  - The framework's page script and the initialisation scripts run at the start
//    of every document of the main frame, never in an iframe. Page requests travel
//    as WebKit script messages with replies.
//  - The navigation filter sees top-level navigations only. WebKitGTK says whether
//    a navigation is the main frame's only once its response arrives, so
//    navigations to http, https, kAssetScheme, data: and blob: addresses meet the
//    filter then (their request has been sent; a refused one leaves the page as
//    it was and reports no page load), and all others when they are asked for.
//  - Requests for new windows (window.open, target "_blank" links, links clicked
//    with Ctrl or Shift held) reach the new-window filter; the web view opens none.
//  - Cookies are kept across launches in $XDG_DATA_HOME/{program name}.
//  - The display is opened when the loop starts (Backend::run). Until then the
//    backend needs none, so a launch that hands over to a running instance never
//    touches the display.
#pragma once

#include <memory>

#include "weft/backend.hpp"

namespace weft::gtk {

/// A new backend. The calling thread is taken as the UI thread until run()
/// makes the thread that runs the loop the UI thread. Backend::run fails with
/// exit code 1, after one line on standard error, when no display can be opened.
std::shared_ptr<Backend> make_backend();

}  // namespace weft::gtk
