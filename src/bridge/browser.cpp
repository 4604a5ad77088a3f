#include "bridge/commands.hpp"

namespace halvorine {

Answer app_open_external(const weft::App& app, const weft::Window& webview, std::string url) {
  (void)app;
  (void)webview;
  (void)url;
  return base::unexpected(std::string("not built yet"));
}

base::Result<void> open_in_browser(const weft::App& app, const url::Url& url) {
  (void)app;
  (void)url;
  return base::unexpected(std::string("not built yet"));
}

void open_in_browser_logged(const weft::App& app, const url::Url& url) {
  (void)app;
  (void)url;
}

}  // namespace halvorine
