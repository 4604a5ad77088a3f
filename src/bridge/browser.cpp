// Handing web addresses to the user's default browser.
#include "bridge/commands.hpp"
#include "desktop/desktop.hpp"
#include "shared/site.hpp"
#include "weft/fault.hpp"
#include "weft/plugins/opener.hpp"

namespace halvorine {

namespace {

// Opens `url`; a failure's text names the address as `shown`.
base::Result<void> open_web_page(const weft::App& app, const url::Url& url,
                                 const std::string& shown) {
  // Only web addresses: the default handler of any other scheme could be any
  // program on this computer.
  if (!is_web_url(url)) return base::unexpected("not opening " + shown + ": not a web page");
  const weft::plugins::Opener* opener = app.plugin<weft::plugins::Opener>();
  if (opener == nullptr) weft::fault("the URL-opening plug-in is not registered");
  if (auto opened = opener->open_url(url.href()); !opened) {
    return base::unexpected("couldn't open " + shown + ": " + opened.error());
  }
  return {};
}

}  // namespace

Answer app_open_external(const weft::App& app, const weft::Window&, std::string url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return base::unexpected("not a URL: " + url);
  if (auto opened = open_in_browser(app, *parsed); !opened) return base::unexpected(opened.error());
  return nlohmann::json();
}

base::Result<void> open_in_browser(const weft::App& app, const url::Url& url) {
  return open_web_page(app, url, url.href());
}

base::Result<void> open_in_browser_masked(const weft::App& app, const url::Url& url) {
  return open_web_page(app, url, address_for_log(url));
}

void open_in_browser_logged(const weft::App& app, const url::Url& url) {
  const std::string shown = address_for_log(url);
  const base::Result<void> opened = open_web_page(app, url, shown);
  const Desktop& desktop = app.state<Desktop>();
  if (opened) {
    log_app(desktop, "opened " + shown + " in the browser");
  } else {
    log_app(desktop, opened.error());
  }
}

}  // namespace halvorine
