// The shell on the headless backend, as main assembles it, with its per-user
// folders in a temporary home of its own.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/desktop.hpp"
#include "main/context.hpp"
#include "main/main.hpp"
#include "test_support/temp_folder.hpp"
#include "weft/headless/headless.hpp"

namespace halvorine::test {

using test_support::TempFolder;

inline std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The text after "{seconds} [app] " of every app log line.
inline std::vector<std::string> log_messages(const std::filesystem::path& file) {
  std::vector<std::string> messages;
  for (const std::string& line : read_lines(file)) {
    const auto at = line.find(" [app] ");
    messages.push_back(at == std::string::npos ? line : line.substr(at + 7));
  }
  return messages;
}

struct ShellApp {
  TempFolder home;
  std::shared_ptr<weft::headless::HeadlessBackend> backend =
      std::make_shared<weft::headless::HeadlessBackend>();
  std::optional<weft::App> app;

  ShellApp() {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    // The update checks that setup starts go to a loopback port that refuses.
    ::setenv("HALVORINE_APP_UPDATE_URL", "https://127.0.0.1:9", 1);
  }

  /// Assembles the app as main does, for `site_address`, and runs setup.
  void start(std::string_view site_address = "https://halvorine.example",
             std::vector<std::string> args = {"/usr/bin/halvorine"}) {
    auto site = resolve_site(site_address);
    if (!site) throw std::runtime_error(site.error());
    weft::Builder builder(backend, std::move(args));
    assemble(builder, std::move(*site));
    auto built = std::move(builder).build(build_context(embedded_assets()));
    if (!built) throw std::runtime_error("build failed: " + built.error());
    app.emplace(*built);
    backend->start(*app, handle_run_event);
    backend->run_until_idle();
  }

  std::filesystem::path log_file() const {
    return home.path() / "data" / "app.halvorine.desktop" / "logs" / "app.log";
  }
  std::vector<std::string> log() const { return log_messages(log_file()); }
  Desktop& desktop() const { return app->state<Desktop>(); }

  /// A page request from `label`, answered once the app is idle again.
  weft::headless::Reply call(const std::string& label, const std::string& command,
                             nlohmann::json args = nlohmann::json::object()) {
    auto reply = backend->invoke(label, command, std::move(args));
    backend->run_until_idle();
    if (!reply->has_value()) throw std::runtime_error(command + " got no answer");
    return **reply;
  }
};

}  // namespace halvorine::test
