#include "desktop/deep_links.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "desktop/desktop.hpp"
#include "desktop/page_events.hpp"
#include "links/links.hpp"
#include "sign_in/sign_in.hpp"
#include "url/form.hpp"
#include "windows/app_window.hpp"
#include "windows/close.hpp"

namespace halvorine {

namespace {

constexpr std::string_view kSignInEvent = "halvorine-app:sign-in";

// A link as the log shows it. A hand-back the grammar refused may still carry the
// live sign-in state and a code, so the values of every "code" and "state" pair
// are left out, the keys compared decoded as the grammar reads them; the
// password is left out as in every address.
std::string link_for_log(const url::Url& link) {
  std::string shown = address_for_log(link);
  const std::optional<std::string_view> query = link.query();
  if (!query) return shown;
  // Nothing before the query holds a "?" unencoded, so the first one starts it.
  const std::size_t begin = shown.find('?') + 1;
  std::string masked;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(query->find('&', start), query->size());
    const std::string_view piece = query->substr(start, end - start);
    const std::size_t equals = piece.find('=');
    const url::FormPairs pairs = url::parse_form(piece);
    const bool secret = equals != piece.npos && !pairs.empty() &&
                        (pairs.front().first == "code" || pairs.front().first == "state");
    masked += secret ? std::string(piece.substr(0, equals + 1)) + "***" : std::string(piece);
    if (end == query->size()) break;
    masked += '&';
    start = end + 1;
  }
  return shown.substr(0, begin) + masked + shown.substr(begin + query->size());
}

// The first window that shows `page` exactly, compared as the parser writes both.
// A window in its graceful close is gone as far as the user can tell: the link
// gets a window of its own rather than one that vanishes again.
std::optional<weft::Window> window_showing(const weft::App& app, const url::Url& page) {
  for (weft::Window& window : app.windows()) {
    if (is_closing(window)) continue;
    const base::Result<url::Url> shown = window.url();
    if (shown && shown->href() == page.href()) return std::move(window);
  }
  return std::nullopt;
}

void handle_open_link(const weft::App& app, const Desktop& desktop, std::string path) {
  log_app(desktop, "opening " + path);
  auto joined = desktop.site.url.join(path);
  const url::Url page = joined ? std::move(*joined) : desktop.site.url;
  if (std::optional<weft::Window> window = window_showing(app, page)) {
    (void)window->unminimize();
    (void)window->set_focus();
    return;
  }
  weft::spawn(app, open_link_window_task(app, std::move(path)));
}

void handle_auth_link(const weft::App& app, Desktop& desktop, AuthLink link) {
  // The code and the state are secrets of the sign-in: neither goes to the log.
  if (!desktop.sign_in.accept(std::move(link.code), std::move(link.state))) {
    log_app(desktop, "sign-in: ignored a code for a sign-in this app didn't start");
    return;
  }
  log_app(desktop, "sign-in: the browser handed a code back");
  (void)focus_main_window(app);
  broadcast_page_event(app, kSignInEvent);
}

}  // namespace

void on_second_instance(weft::App& app, std::vector<std::string> args, std::string cwd) {
  (void)cwd;
  const Desktop& desktop = app.state<Desktop>();
  if (std::optional<url::Url> link = link_from_args(args, desktop.site.scheme)) {
    handle_deep_links(app, {std::move(*link)});
    return;
  }
  (void)focus_main_window(app);
}

void handle_deep_links(const weft::App& app, std::vector<url::Url> links) {
  Desktop& desktop = app.state<Desktop>();
  for (const url::Url& link : links) {
    std::optional<Link> parsed = parse_link(link, desktop.site.scheme);
    if (!parsed) {
      log_app(desktop, "ignored a link that isn't the app's: " + link_for_log(link));
    } else if (auto* open = std::get_if<OpenLink>(&*parsed)) {
      handle_open_link(app, desktop, std::move(open->path));
    } else {
      handle_auth_link(app, desktop, std::move(std::get<AuthLink>(*parsed)));
    }
  }
}

std::optional<weft::Window> focus_main_window(const weft::App& app) {
  std::optional<weft::Window> window = app.window("main");
  if (!window) {
    std::vector<weft::Window> all = app.windows();
    if (all.empty()) return std::nullopt;
    window = std::move(all.front());
  }
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
  return window;
}

}  // namespace halvorine
