// The fixture of the app's end-to-end tests that open the Site's own test pages:
// the Site of the test, a browser that writes down what it was given, the
// pages' results and the app log. Link the target shell_e2e_fixture.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "test_support/files.hpp"

namespace halvorine::e2e {

/// An "open" link for a test page: the test Site serves its pages under "/p/"
/// (`page` is one, such as "src/windows/close.html").
inline std::string open_page(const std::string& page) {
  return "halvorine://open?path=/p/" + page;
}

/// AppE2e with the Site of the test, a browser that only writes down what it was
/// given, and the app log to read.
class ShellRestE2e : public AppE2e {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/display.sh)";
    // A browser that only writes down what it was given.
    const std::filesystem::path bin = home_.root() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << browser_file().string() << "'\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    environment_["PATH"] = bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  }

  /// Every result of `page` with `event`, once there is at least one.
  std::vector<weft::e2e::json> page_results(const std::string& page, const std::string& event) {
    const auto match = [&](const weft::e2e::json& r) {
      return r.value("page", "") == page && r.value("event", "") == event;
    };
    std::vector<weft::e2e::json> found;
    const auto all = site_.wait_for_results([&](const weft::e2e::json& results) {
      return std::any_of(results.begin(), results.end(), match);
    });
    if (!all) return found;
    std::copy_if(all->begin(), all->end(), std::back_inserter(found), match);
    return found;
  }

  bool dashboard_shows(const std::string& href) const {
    return !dashboard_report(site_, href).is_null();
  }

  std::filesystem::path browser_file() const { return home_.root() / "browser"; }
  /// The first address the browser was given, once it has it whole (the
  /// browser runs without the app waiting for it).
  std::optional<std::string> opened_in_browser() const {
    const auto text = weft::e2e::wait_for_file(browser_file(), [](const std::string& now) {
      return !weft::e2e::whole_lines(now).empty();
    });
    if (!text) return std::nullopt;
    return weft::e2e::whole_lines(*text).front();
  }
  std::string log() const { return test_support::read_file(log_file()); }
  /// Whether the app log has `message` as one whole line, once it has.
  bool logged(const std::string& message) const {
    return weft::e2e::wait_for_file(log_file(),
                                    [&](const std::string& text) {
                                      return text.find(" [app] " + message + "\n") !=
                                             std::string::npos;
                                    })
        .has_value();
  }

  weft::e2e::Site site_{kPort};
};

}  // namespace halvorine::e2e
