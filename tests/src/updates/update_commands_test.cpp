#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/dispatch.hpp"
#include "fixture.hpp"
#include "test_support/byte_buffer.hpp"

namespace halvorine {
namespace {

using testing::ShellTest;

updates::Update offered(const std::string& version) {
  updates::Update update;
  update.product_name = "Halvorine";
  update.version = version;
  update.download_url = "https://updates.test/halvorine.exe";
  return update;
}

// Bytes that no installer kind starts with: installing them fails.
const std::vector<std::uint8_t> kNotAnInstaller = {'n', 'o', 'p', 'e'};

class UpdateCommands : public ShellTest {
 protected:
  weft::Window page() { return open_window("main", "https://site.test/dashboard"); }
};

TEST_F(UpdateCommands, ReadyShowsTheWaitingVersion) {
  const weft::Window caller = page();
  EXPECT_EQ(app_update_ready(app(), caller).value(), nullptr);
  desktop().update.store(offered("1.2.3"), test_support::buffer_copy_of(kNotAnInstaller));
  EXPECT_EQ(app_update_ready(app(), caller).value(), "1.2.3");
  EXPECT_EQ(app_update_ready(app(), caller).value(), "1.2.3");
}

TEST_F(UpdateCommands, InstallWithNothingWaitingEndsTheApp) {
  const weft::Window caller = page();
  EXPECT_EQ(app_update_install(app(), caller).value(), nullptr);
  backend().run_until_idle();
  EXPECT_EQ(backend().exit_code(), 0);
  EXPECT_EQ(log_messages(), std::vector<std::string>{"app updates: installing"});
}

TEST_F(UpdateCommands, FailedInstallKeepsTheUpdateAndTheApp) {
  const weft::Window caller = page();
  desktop().update.store(offered("1.2.3"), test_support::buffer_copy_of(kNotAnInstaller));
  const Answer answer = app_update_install(app(), caller);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "couldn't install the update: invalid updater binary format");
  EXPECT_EQ(backend().exit_code(), std::nullopt);
  EXPECT_EQ(app_update_ready(app(), caller).value(), "1.2.3");
  EXPECT_EQ(log_messages(), std::vector<std::string>{"app updates: installing"});
}

TEST_F(UpdateCommands, PagesOutsideTheSiteAreRefused) {
  const weft::Window caller = open_window("main", weft::asset_url("index.html"));
  desktop().update.store(offered("1.2.3"), test_support::buffer_copy_of(kNotAnInstaller));
  for (const char* command : {"app_update_ready", "app_update_install"}) {
    const Answer answer = run_ui_command(*find_command(command), app(), caller);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "only the site's pages may ask");
  }
  EXPECT_EQ(backend().exit_code(), std::nullopt);
  EXPECT_TRUE(log_messages().empty());
  EXPECT_EQ(desktop().update.ready(), "1.2.3");
}

class UpdateCommandsWithoutLog : public ShellTest {
 protected:
  UpdateCommandsWithoutLog() : ShellTest(false) {}
};

TEST_F(UpdateCommandsWithoutLog, InstallStillEndsTheApp) {
  const weft::Window caller = open_window("main", "https://site.test/dashboard");
  EXPECT_EQ(app_update_install(app(), caller).value(), nullptr);
  backend().run_until_idle();
  EXPECT_EQ(backend().exit_code(), 0);
  EXPECT_FALSE(std::filesystem::exists(log_path()));
}

}  // namespace
}  // namespace halvorine
