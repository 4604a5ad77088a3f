/*
 * On the app's exit event, installs any update waiting in the Desktop, logging the attempt and, if
 * the install fails, its error.
 */
#include "updates/update_on_exit.hpp"

#include <variant>

#include "desktop/desktop.hpp"

namespace halvorine::updates {

void handle_run_event(weft::App& app, const weft::RunEvent& event) {
  if (!std::holds_alternative<weft::RunExit>(event)) return;
  Desktop& desktop = app.state<Desktop>();
  const auto version = desktop.update.ready();
  if (!version) return;
  log_app(desktop, "app updates: installing " + *version + " on quit");
  // false asks for no relaunch, unlike the install command's true.
  const auto installed = desktop.update.install(false);
  if (!installed) log_app(desktop, "couldn't install the update: " + installed.error());
}

}  // namespace halvorine::updates
