// The browser sign-in, as the Site's pages drive it.
#include "bridge/commands.hpp"
#include "desktop/desktop.hpp"
#include "links/links.hpp"
#include "sign_in/sign_in.hpp"

namespace halvorine {

Answer app_sign_in_start(const weft::App& app, const weft::Window&) {
  Desktop& desktop = app.state<Desktop>();
  const std::string state = desktop.sign_in.start();
  const url::Url page = sign_in_url(desktop.site.url, state, desktop.site.scheme);
  // The address carries the state, so only this fixed line goes to the log.
  log_app(desktop, "sign-in: opening the browser");
  if (auto opened = open_in_browser(app, page); !opened) return base::unexpected(opened.error());
  return nlohmann::json();
}

Answer app_sign_in_state(const weft::App& app, const weft::Window&) {
  std::optional<std::string> state = app.state<Desktop>().sign_in.pending_state();
  if (!state) return nlohmann::json();
  return nlohmann::json(std::move(*state));
}

Answer app_sign_in_take(const weft::App& app, const weft::Window&) {
  const std::optional<SignInResult> result = app.state<Desktop>().sign_in.take_result();
  if (!result) return nlohmann::json();
  return serialize_sign_in_result(*result);
}

}  // namespace halvorine
