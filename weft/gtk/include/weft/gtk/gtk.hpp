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
//  - The navigation filter sees top-level navigations only, before anything is
//    sent. WebKitGTK's UI process can't tell a main-frame navigation from an
//    iframe's, so navigations that send a request (http, https, kAssetScheme,
//    data:, blob:) are asked about from the web process: a web extension
//    (weft/gtk/guard, found next to the executable or where an install puts
//    it) asks the UI process over a private connection before each main-frame
//    request goes, each redirect hop included, and drops a refused one unsent;
//    unreachable addresses are asked about like any other. about:srcdoc meets
//    the filter unless a frame of the page holds a srcdoc frame (then it is
//    taken for that frame's). All other navigations meet the filter at their
//    navigation action. A refused
//    navigation leaves the page as it was and reports no page load. Not exact:
//    WebKit stops the page's own loads in flight when a main-frame navigation
//    starts and again as a refused one ends (within milliseconds); requests
//    made after that go as usual.
//  - Requests for new windows (window.open with a user gesture, target "_blank"
//    links, links clicked with Ctrl or Shift held) reach the new-window filter;
//    the web view opens none. WebKit's pop-up blocker stays on: window.open
//    without a user gesture opens nothing.
//  - Downloads go to the user's download folder under a name no file has yet;
//    only those the main frame's navigation became, a user's gesture started
//    or the page made itself (a blob: address of its origin) go ahead.
//  - Cookies are kept across launches in $XDG_DATA_HOME/{program name}, a folder
//    and store the user's alone (0700, 0600).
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
