#include "bridge/commands.hpp"
#include "desktop/desktop.hpp"

namespace halvorine {

base::Result<void> require_site_page(const weft::App& app, const weft::Window& webview) {
  // The address is read at the moment of the call: a page that has navigated away
  // since it sent the request is no longer the Site's.
  const auto page = webview.url();
  if (!page || !is_site_page(app.state<Desktop>().site.url, *page)) {
    return base::unexpected(std::string("only the site's pages may ask"));
  }
  return {};
}

}  // namespace halvorine
