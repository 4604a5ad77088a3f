// The fixture of the app's end-to-end tests: the app built for the local test
// Site on its fixed port, each launch a process in a home of the test's own.
// Link the target shell_e2e_fixture, which brings the app's path and the port.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"

namespace halvorine::e2e {

/// The port the test app's built-in Site address names.
inline const int kPort = std::stoi(HALVORINE_TEST_SITE_PORT);
/// "http://127.0.0.1:{kPort}": the test app's Site.
inline const std::string kSite = std::string("http://127.0.0.1:") + HALVORINE_TEST_SITE_PORT;

class AppE2e : public ::testing::Test {
 protected:
  AppE2e() {
    // The update checks go to a loopback port that refuses.
    environment_["HALVORINE_APP_UPDATE_URL"] = "https://127.0.0.1:9";
  }

  /// Launches the test app with `args` in `environment_`; a launch still running
  /// at the end of the test is killed.
  weft::e2e::Process& start_app(const std::vector<std::string>& args = {}) {
    apps_.push_back(
        std::make_unique<weft::e2e::Process>(HALVORINE_TEST_SITE_APP, args, environment_));
    return *apps_.back();
  }

  /// The first dashboard report whose address is `href`, once it came; null when
  /// none came.
  weft::e2e::json dashboard_report(const weft::e2e::Site& site, const std::string& href) const {
    return site
        .wait_for_result([&](const weft::e2e::json& result) {
          return result.value("page", "") == "dashboard" && result.value("href", "") == href;
        })
        .value_or(weft::e2e::json());
  }

  /// The app's log file in the test's home.
  std::filesystem::path log_file() const {
    return home_.data() / "app.halvorine.desktop" / "logs" / "app.log";
  }

  weft::e2e::Home home_;
  /// The environment of every launch: the home's own, with the update checks
  /// pointed away.
  std::map<std::string, std::string> environment_ = home_.environment();
  std::vector<std::unique_ptr<weft::e2e::Process>> apps_;
};

}  // namespace halvorine::e2e
