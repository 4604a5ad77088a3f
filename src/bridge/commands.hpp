// The bodies of the 13 native commands, the Site guard and the browser helpers.
// The two update commands' bodies live with the shell's other update pieces
// (updates/update_commands.hpp).
//
// Every body takes the application and the calling web view (plus its named
// argument where it has one) and gives its JSON answer or an error text. The
// dispatcher (dispatch.hpp) runs the Site guard before each body and turns the
// result into the page's answer.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "updates/update_commands.hpp"
#include "url/url.hpp"
#include "weft/app.hpp"
#include "weft/task.hpp"
#include "weft/window.hpp"

namespace halvorine {

using Answer = base::Result<nlohmann::json>;

/// Success when the calling web view shows a page of the Site origin, else
/// "only the site's pages may ask". UI thread.
base::Result<void> require_site_page(const weft::App& app, const weft::Window& webview);

// UI-thread commands.
Answer app_sign_in_start(const weft::App& app, const weft::Window& webview);
Answer app_sign_in_state(const weft::App& app, const weft::Window& webview);
Answer app_sign_in_take(const weft::App& app, const weft::Window& webview);
Answer app_open_external(const weft::App& app, const weft::Window& webview, std::string url);
Answer app_window_minimize(const weft::App& app, const weft::Window& webview);
Answer app_window_toggle_maximize(const weft::App& app, const weft::Window& webview);
Answer app_window_close(const weft::App& app, const weft::Window& webview);
Answer app_window_is_maximized(const weft::App& app, const weft::Window& webview);

// Task commands: each runs as one task on the async runtime.
weft::Task<Answer> app_open_window(weft::App app, weft::Window webview, std::string path);
weft::Task<Answer> app_connect_status(weft::App app, weft::Window webview);
weft::Task<Answer> app_connect_open(weft::App app, weft::Window webview);

/// Opens an http or https URL with the default handler. Errors:
/// "not opening {}: not a web page", "couldn't open {}: {}". Any thread.
base::Result<void> open_in_browser(const weft::App& app, const url::Url& url);
/// open_in_browser, logging "opened {} in the browser" or the error text.
void open_in_browser_logged(const weft::App& app, const url::Url& url);
/// open_in_browser for an address that the page didn't give (the companion's, say):
/// an error shows it as address_for_log does, without its password.
base::Result<void> open_in_browser_masked(const weft::App& app, const url::Url& url);

}  // namespace halvorine
