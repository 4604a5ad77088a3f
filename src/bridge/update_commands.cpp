/*
 * Two update commands for the Site's pages; each answers with an error and uses neither the app
 * nor the calling web view.
 */
#include "bridge/commands.hpp"

namespace halvorine {

Answer app_update_ready(const weft::App& app, const weft::Window& webview) {
  (void)app;
  (void)webview;
  return base::unexpected(std::string("not built yet"));
}

Answer app_update_install(const weft::App& app, const weft::Window& webview) {
  (void)app;
  (void)webview;
  return base::unexpected(std::string("not built yet"));
}

}  // namespace halvorine
