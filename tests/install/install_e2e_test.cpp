// The installed app, run from a prefix of its own (`cmake --install --prefix`,
// the test Site's build installed next to the app) under a display, against the
// local test Site: the installed program finds the installed navigation guard.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "install.hpp"
#include "page_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::json;
using weft::e2e::Site;

class InstalledAppE2e : public ShellRestE2e {
 protected:
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<test_support::TempFolder>();
    installed_ = install_test::install(prefix_->path()) == 0 &&
                 install_test::install(prefix_->path(), {}, "test-site") == 0;
  }
  static void TearDownTestSuite() { prefix_.reset(); }

  void SetUp() override {
    ShellRestE2e::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(installed_) << "cmake --install failed";
  }

  /// Starts the installed program with `args`, from a working folder of its own
  /// so that nothing of the build folder is at hand.
  weft::e2e::Process& start_installed(const std::vector<std::string>& args = {}) {
    apps_.push_back(std::make_unique<weft::e2e::Process>(prefix_->path() / HALVORINE_INSTALLED_APP,
                                                         args, environment_, home_.root()));
    return *apps_.back();
  }

  static inline std::unique_ptr<test_support::TempFolder> prefix_;
  static inline bool installed_ = false;
};

TEST_F(InstalledAppE2e, ShowsTheDashboardWhoseBridgeAnswers) {
  start_installed();
  const json report = dashboard_report(site_, kSite + "/dashboard");
  ASSERT_FALSE(report.is_null());
  EXPECT_EQ(report["bridge"], "object");
  EXPECT_EQ(report["description"]["info"]["version"], "0.1.0") << report.dump();
  // A native command's answer came back.
  EXPECT_EQ(report["answers"]["isMaximized"], json({{"ok", true}, {"value", false}}))
      << report.dump();
}

// Only the guard stops a main-frame navigation before its request is sent; without
// it the request would reach the other server and be judged at its response.
TEST_F(InstalledAppE2e, RefusedNavigationSendsNothing) {
  Site other;
  start_installed(
      {open_page("src/windows/go-localhost.html?port=" + std::to_string(other.port()))});
  EXPECT_EQ(opened_in_browser(),
            "http://weft.localhost:" + std::to_string(other.port()) +
                "/p/src/windows/localhost.html?site=http%3A%2F%2F127.0.0.1%3A" +
                std::to_string(kPort));
  EXPECT_EQ(other.requests(), std::vector<std::string>());
}

}  // namespace
}  // namespace halvorine::e2e
