#include "bridge/commands.hpp"

namespace halvorine {

Answer app_window_minimize(const weft::App& app, const weft::Window& webview) {
  (void)app;
  (void)webview;
  return base::unexpected(std::string("not built yet"));
}

Answer app_window_toggle_maximize(const weft::App& app, const weft::Window& webview) {
  (void)app;
  (void)webview;
  return base::unexpected(std::string("not built yet"));
}

Answer app_window_close(const weft::App& app, const weft::Window& webview) {
  (void)app;
  (void)webview;
  return base::unexpected(std::string("not built yet"));
}

Answer app_window_is_maximized(const weft::App& app, const weft::Window& webview) {
  (void)app;
  (void)webview;
  return base::unexpected(std::string("not built yet"));
}

}  // namespace halvorine
