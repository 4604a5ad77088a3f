/*
 * The two filters every app window installs. allow_navigation decides where the web view itself
 * may go, and handle_new_window decides what becomes of a page's requests for a window. Both send
 * outside web pages through the window's BrowserGate and log what they refuse.
 */
#include "windows/guards.hpp"

#include <string>

#include "bridge/commands.hpp"
#include "desktop/desktop.hpp"
#include "links/links.hpp"
#include "shared/site.hpp"
#include "windows/app_window.hpp"

namespace halvorine {

namespace {

void log_refused(const weft::App& app, const url::Url& url) {
  log_app(app.state<Desktop>(), "not opening " + address_for_log(url));
}

}  // namespace

bool allow_navigation(const weft::App& app, const url::Url& site,
                      const std::optional<url::Url>& dev_url, const BrowserGate& gate,
                      const url::Url& target) {
  if (is_site_page(site, target)) return true;
  // The start page lives on the framework's asset origin, the only local one: a
  // "localhost" name over http or https is whatever server listens on loopback.
  if (weft::is_asset_origin(target)) return true;
  // Only when a development server address was given and parsed.
  if (dev_url && url::same_origin(target, *dev_url)) return true;
  if (target.href() == "about:blank") return true;
  if (is_web_url(target)) {
    if (gate.admit()) open_in_browser_logged(app, target);
    // False keeps the window where it is, whether the browser got the page or the gate dropped it.
    return false;
  }
  log_refused(app, target);
  return false;
}

weft::NewWindowResponse handle_new_window(const weft::App& app, const url::Url& site,
                                          const BrowserGate& gate, const url::Url& requested) {
  if (is_site_page(site, requested) && is_app_path(requested.path())) {
    // The new window gets the path and query without the origin: a path "/a" with query "b=1"
    // becomes "/a?b=1".
    std::string path(requested.path());
    if (const std::optional<std::string_view> query = requested.query()) {
      path += '?';
      path += *query;
    }
    weft::spawn(app, open_window_task(app, std::move(path)));
  } else if (is_web_url(requested)) {
    if (gate.admit()) open_in_browser_logged(app, requested);
  } else {
    log_refused(app, requested);
  }
  // Denied in every branch, so the web view never opens a window of its own.
  return weft::NewWindowResponse::Deny;
}

}  // namespace halvorine
