// The app itself, under a display, against the local test Site: a page closing
// its own window, links handed over by later launches, and a browser sign-in
// that comes back as a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::eventually;
using weft::e2e::json;
using weft::e2e::Process;
using weft::e2e::Site;
using namespace std::chrono_literals;

// An "open" link for a test page: the test Site serves its pages under "/p/".
std::string open_page(const std::string& file) {
  return "halvorine://open?path=/p/shell_rest/" + file;
}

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
  std::vector<json> page_results(const std::string& page, const std::string& event) {
    const auto match = [&](const json& r) {
      return r.value("page", "") == page && r.value("event", "") == event;
    };
    std::vector<json> found;
    if (!site_.wait_for_result(match)) return found;
    for (const json& result : site_.results()) {
      if (match(result)) found.push_back(result);
    }
    return found;
  }

  bool dashboard_shows(const std::string& href) const {
    return !dashboard_report(site_, href).is_null();
  }

  std::filesystem::path browser_file() const { return home_.root() / "browser"; }
  std::string log() const { return read_text(log_file()); }
  bool logged(const std::string& message) const {
    return log().find(" [app] " + message + "\n") != std::string::npos;
  }

  Site site_{kPort};
};

TEST_F(ShellRestE2e, PageThatClosesItsWindowGetsPageHideAndTheAppEnds) {
  Process& app = start_app({open_page("close.html")});
  const std::vector<json> answered = page_results("shell_rest_close", "answered");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_TRUE(answered.front()["value"].is_null());

  const std::vector<json> hidden = page_results("shell_rest_close", "pagehide");
  ASSERT_FALSE(hidden.empty());
  EXPECT_EQ(hidden.front()["persisted"], false);
  EXPECT_EQ(hidden.front()["transition"], true);
  // The last window is gone: the app ends by itself.
  EXPECT_EQ(app.wait_exit(), 0);
}

TEST_F(ShellRestE2e, LaterLaunchesHandTheirLinksOver) {
  Process& first = start_app();
  ASSERT_TRUE(dashboard_shows(kSite + "/dashboard"));

  EXPECT_EQ(start_app({"halvorine://something?path=/dashboard"}).wait_exit(), 0);
  EXPECT_EQ(start_app({"halvorine://open?path=%2Fdashboard%3Ffrom%3Dsecond"}).wait_exit(), 0);
  EXPECT_TRUE(dashboard_shows(kSite + "/dashboard?from=second"))
      << "no window for the handed-over link";
  EXPECT_TRUE(logged("ignored a link that isn't the app's: halvorine://something?path=/dashboard"))
      << log();
  EXPECT_TRUE(logged("opening /dashboard?from=second")) << log();
  EXPECT_EQ(first.wait_exit(0ms), std::nullopt) << "the first launch ended";
}

TEST_F(ShellRestE2e, BrowserSignInComesBackThroughALaterLaunch) {
  start_app({open_page("sign_in.html")});
  ASSERT_FALSE(page_results("shell_rest_sign_in", "started").empty());
  std::string opened;
  ASSERT_TRUE(eventually([&] {
    opened = read_text(browser_file());
    return !opened.empty() && opened.back() == '\n';
  }));
  const std::string prefix = kSite + "/desktop/sign-in?state=";
  const std::string suffix = "&scheme=halvorine\n";
  ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
  ASSERT_EQ(opened.size(), prefix.size() + 64 + suffix.size()) << opened;
  const std::string state = opened.substr(prefix.size(), 64);
  ASSERT_EQ(opened.substr(prefix.size() + 64), suffix);

  // A hand-back for a sign-in this app didn't start changes nothing; the right
  // one reaches the page, which takes the result.
  EXPECT_EQ(start_app({"halvorine://auth?code=wrong&state=" + std::string(64, 'a')}).wait_exit(),
            0);
  EXPECT_EQ(start_app({"halvorine://auth?code=the+code&state=" + state}).wait_exit(), 0);
  const std::vector<json> signed_in = page_results("shell_rest_sign_in", "signed-in");
  ASSERT_EQ(signed_in.size(), 1u);
  EXPECT_EQ(signed_in.front()["result"], json({{"code", "the code"}, {"state", state}}));

  EXPECT_TRUE(logged("sign-in: opening the browser")) << log();
  EXPECT_TRUE(logged("sign-in: ignored a code for a sign-in this app didn't start")) << log();
  EXPECT_TRUE(logged("sign-in: the browser handed a code back")) << log();
  EXPECT_EQ(log().find(state), std::string::npos) << "the state reached the log";
  EXPECT_EQ(log().find("the code"), std::string::npos) << "the code reached the log";
}

}  // namespace
}  // namespace halvorine::e2e
