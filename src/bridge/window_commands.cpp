// Window controls for the Site's own title bar: they act on the window that hosts
// the calling web view.
#include "bridge/commands.hpp"

namespace halvorine {

namespace {

Answer null_or_error(const base::Result<void>& sent) {
  if (!sent) return base::unexpected(sent.error());
  return nlohmann::json();
}

}  // namespace

Answer app_window_minimize(const weft::App&, const weft::Window& webview) {
  return null_or_error(webview.minimize());
}

Answer app_window_toggle_maximize(const weft::App&, const weft::Window& webview) {
  // A state that can't be read counts as not maximized.
  const base::Result<bool> maximized = webview.is_maximized();
  if (maximized && *maximized) return null_or_error(webview.unmaximize());
  return null_or_error(webview.maximize());
}

Answer app_window_close(const weft::App&, const weft::Window& webview) {
  // An ordinary close request through the event loop: the graceful close takes
  // over once this command has answered.
  return null_or_error(webview.close());
}

Answer app_window_is_maximized(const weft::App&, const weft::Window& webview) {
  const base::Result<bool> maximized = webview.is_maximized();
  if (!maximized) return base::unexpected(maximized.error());
  return nlohmann::json(*maximized);
}

}  // namespace halvorine
