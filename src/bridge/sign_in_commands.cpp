#include "bridge/commands.hpp"

namespace halvorine {

Answer app_sign_in_start(const weft::App& app, const weft::Window& webview) {
  (void)app;
  (void)webview;
  return base::unexpected(std::string("not built yet"));
}

Answer app_sign_in_state(const weft::App& app, const weft::Window& webview) {
  (void)app;
  (void)webview;
  return base::unexpected(std::string("not built yet"));
}

Answer app_sign_in_take(const weft::App& app, const weft::Window& webview) {
  (void)app;
  (void)webview;
  return base::unexpected(std::string("not built yet"));
}

}  // namespace halvorine
