// An install that didn't go ahead, from a page or at exit, on the shell as main
// assembles it, with real second launches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_app.hpp"
#include "test_support/byte_buffer.hpp"
#include "test_support/process.hpp"
#include "updates/checker.hpp"

namespace halvorine::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

constexpr char kLink[] = "halvorine://open?path=/p/after-install";

// An NSIS installer as far as its first bytes go, which this system can't execute:
// the install fails after the clean-up before exit.
const std::string kUnstartable = "MZ not really";

// A waiting update with the hooks the app's update checks give every update.
void store_unstartable_update(ShellApp& shell) {
  const updates::CheckerSettings settings = updates::checker_settings(*shell.app);
  updates::Update update;
  update.product_name = settings.product_name;
  update.version = "9.9.9";
  update.before_exit = settings.before_exit;
  update.undo_before_exit = settings.undo_before_exit;
  const std::vector<std::uint8_t> bytes(kUnstartable.begin(), kUnstartable.end());
  shell.desktop().update.store(std::move(update), test_support::buffer_copy_of(bytes));
}

class FailedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", shell.home.path().c_str(), 1);
    shell.start();
    shell.backend->set_url("main", "https://halvorine.example/dashboard");
    store_unstartable_update(shell);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  ShellApp shell;
};

TEST_F(FailedInstall, FromAPageLeavesTheAppTheInstanceThatLaterLaunchesHandOverTo) {
  const auto reply = shell.call("main", "app_update_install");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "couldn't install the update: Exec format error (os error 8)");
  EXPECT_EQ(shell.backend->exit_code(), std::nullopt);

  // Twice: the second launch is heard, and so is the one after it.
  for (int launch = 0; launch < 2; ++launch) {
    EXPECT_EQ(test_support::run({SECOND_LAUNCH, kLink}), 0) << "launch " << launch;
  }
  shell.backend->run_until_idle();
  // The second is counted, and told before the next entry.
  log_app(shell.desktop(), "next");
  const auto log = shell.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "opening /p/after-install"), 1);
  const auto opening = std::find(log.begin(), log.end(), "opening /p/after-install");
  ASSERT_GE(std::distance(opening, log.end()), 2);
  EXPECT_EQ(*std::next(opening), "last message repeated 1 more time");

  // The real exit still cleans up: the instance is gone with it.
  shell.app->exit(0);
  shell.backend->run_until_idle();
  EXPECT_EQ(test_support::run({SECOND_LAUNCH, kLink}), 3);
}

TEST_F(FailedInstall, AtExitLeavesNoInstanceBehind) {
  shell.app->exit(0);
  shell.backend->run_until_idle();
  EXPECT_EQ(shell.backend->exit_code(), 0);
  EXPECT_THAT(shell.log(), Contains("couldn't install the update: Exec format error (os error 8)"));
  // The app has ended: a later launch is the instance, with nothing handed to the
  // ended one.
  EXPECT_EQ(test_support::run({SECOND_LAUNCH, kLink}), 3);
  shell.backend->run_until_idle();
  EXPECT_THAT(shell.log(), Not(Contains("opening /p/after-install")));
}

}  // namespace
}  // namespace halvorine::test
