// The whole self-update road in a process of its own, on the headless backend:
// the update task downloads and verifies the release, a Site page hears of it and
// reads the version, and the application's end installs it, which ends this
// process.
//
// updates_e2e_child ENDPOINT PUBKEY LOG_FILE REPORT_FILE
// Writes {"log", "scripts", "ready"} to REPORT_FILE before the application ends.
// Exit code 0 when the installer was started; 3 when the process outlived its end.
#include <fstream>
#include <string>

#include "support/app.hpp"
#include "updates/update_commands.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  updates_test::AppOptions options;
  options.updater = {{"dangerousInsecureTransportProtocol", false},
                     {"endpoints", {argv[1]}},
                     {"pubkey", argv[2]},
                     {"requireSignedVersion", true},
                     {"windows", {{"installMode", "passive"}}}};
  options.log_path = argv[3];
  options.pages = {{"main", "https://site.test/dashboard"}};
  updates_test::HeadlessApp app(std::move(options));
  app.backend().run_until_idle();

  const auto window = app.app().window("main");
  const auto ready = halvorine::app_update_ready(app.app(), *window);
  nlohmann::json report{{"log", app.log_messages()},
                        {"scripts", app.backend().window("main").scripts},
                        {"ready", ready ? *ready : nlohmann::json(ready.error())}};
  std::ofstream(argv[4]) << report.dump();

  app.app().exit(0);
  app.backend().run_until_idle();
  return 3;
}
