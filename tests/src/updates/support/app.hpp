// A running app on the headless backend with the shell's Desktop, the `updater`
// settings a test chooses, Site pages opened before the update task starts (as
// setup does), and an app log to read.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/desktop.hpp"
#include "weft/app.hpp"
#include "weft/headless/headless.hpp"

namespace updates_test {

inline constexpr const char* kSite = "https://site.test/";
/// The override variable the tests' apps use, so that no test reads the real one.
inline constexpr const char* kOverrideVariable = "HALVORINE_TEST_APP_UPDATE_URL";

struct AppOptions {
  /// The `updater` component's settings; null leaves the component out.
  nlohmann::json updater;
  /// Where the app log goes; nothing means no log.
  std::optional<std::filesystem::path> log_path;
  /// Windows opened in setup before the update checks start: label, page address.
  std::vector<std::pair<std::string, std::string>> pages;
  /// The process's arguments after the program path.
  std::vector<std::string> args;
};

class HeadlessApp {
 public:
  /// Builds and starts the app: setup manages Desktop, opens `pages`, then calls
  /// start_update_checks with kOverrideVariable. handle_run_event gets run events.
  explicit HeadlessApp(AppOptions options);

  weft::App& app() { return *app_; }
  weft::headless::HeadlessBackend& backend() { return *backend_; }
  halvorine::Desktop& desktop() { return app_->state<halvorine::Desktop>(); }

  /// The messages of the app log, in order, without time and target.
  std::vector<std::string> log_messages() const;

 private:
  AppOptions options_;
  std::shared_ptr<weft::headless::HeadlessBackend> backend_;
  std::optional<weft::App> app_;
};

/// The script that raises `event` in a page.
std::string event_script(const std::string& event);

}  // namespace updates_test
