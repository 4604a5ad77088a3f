#include "updates/update_commands.hpp"

#include <optional>
#include <string>

#include "desktop/desktop.hpp"

namespace halvorine {

base::Result<nlohmann::json> app_update_ready(const weft::App& app, const weft::Window&) {
  const std::optional<std::string> version = app.state<Desktop>().update.ready();
  if (!version) return nlohmann::json();
  return nlohmann::json(*version);
}

base::Result<nlohmann::json> app_update_install(const weft::App& app, const weft::Window&) {
  Desktop& desktop = app.state<Desktop>();
  log_app(desktop, "app updates: installing");
  // A started installer ends the process inside install(); reaching the exit
  // below means nothing was waiting, and the app ends all the same.
  const base::Result<void> installed = desktop.update.install(true);
  if (!installed) return base::unexpected("couldn't install the update: " + installed.error());
  app.exit(0);
  return nlohmann::json();
}

}  // namespace halvorine
