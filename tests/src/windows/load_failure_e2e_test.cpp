// The app itself, under a display, against the local test Site: a Site page
// whose load fails after the start page (a redirect loop, a reset connection)
// shows the web view's error page, which says so, and is one line of the app log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "page_fixture.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::Display;

std::string encoded(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

bool is_light(std::uint32_t rgb) {
  return (rgb >> 16 & 0xff) >= 0xc0 && (rgb >> 8 & 0xff) >= 0xc0 && (rgb & 0xff) >= 0xc0;
}

class LoadFailureE2e : public ShellRestE2e {
 protected:
  void SetUp() override {
    ShellRestE2e::SetUp();
    if (IsSkipped()) return;
    display_.emplace();
  }

  std::optional<Display> display_;
};

TEST_F(LoadFailureE2e, AFailedSitePageShowsTheErrorPageAndIsLoggedOnce) {
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"/loop/x", "Load cannot follow more than 20 redirections"},
      {"/reset/x", "Error receiving data: Connection reset by peer"},
  };
  for (const auto& [path, error] : failures) {
    SCOPED_TRACE(path);
    // The start page hands the window to a Site page, which goes to `path`.
    auto& app = start_app(
        {"halvorine://open?path=" + encoded("/p/src/windows/go.html?to=" + encoded(path))});
    const auto window = display_->wait_for_window(app.pid());
    ASSERT_TRUE(window);
    const std::string line = "couldn't load " + kSite + path + ": " + error;
    ASSERT_TRUE(logged(line)) << log();
    // The error page's text, light at its top left, where the start page and
    // the Site page that went on draw nothing.
    const Display::Geometry whole = display_->geometry(*window);
    const Display::Geometry corner{whole.x, whole.y, std::min(whole.width, 400), 40};
    const auto shown = display_->wait_for_pixels(corner, [](const std::vector<std::uint32_t>& px) {
      return std::any_of(px.begin(), px.end(), is_light);
    });
    EXPECT_TRUE(shown) << "the window shows no error";
    display_->request_close(*window);
    EXPECT_EQ(app.wait_exit(), 0);
    // The log is whole once the app has ended.
    std::istringstream lines(log());
    int failures_logged = 0;
    for (std::string entry; std::getline(lines, entry);) {
      failures_logged += entry.find(" [app] couldn't load ") != std::string::npos;
    }
    EXPECT_EQ(failures_logged, 1) << log();
    std::filesystem::remove(log_file());
  }
}

}  // namespace
}  // namespace halvorine::e2e
