/*
 * Tests what setup does when the app starts, on a ShellApp over the headless backend: the log's
 * start line, a first window labelled main with its start script, the fault hook that writes
 * panics to the log, scheme registration and its failure, the start address chosen from the launch
 * arguments, and the site page capability. Most tests call shell.start. start_with_main_taken
 * instead builds the app as main does but makes a window called main first, so that setup_app
 * fails and a test can inspect that result or hand it on. A failed setup is logged and ends the
 * process with 101.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "main/main.hpp"
#include "main/setup.hpp"
#include "shell_app.hpp"
#include "test_support/files.hpp"
#include "weft/fault.hpp"

namespace halvorine::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The first initialization script of the window with that label; at() throws when there is none.
std::string start_target(ShellApp& shell, const std::string& label) {
  return shell.backend->window(label).settings.initialization_scripts.at(0);
}

// The exact script that setup gives a window to send it to address; the address is inserted
// without escaping.
std::string start_script_for(const std::string& address) {
  return "window.__HALVORINE_START__ = \"" + address + "\";";
}

TEST(Setup, WritesTheStartLineAndOpensMain) {
  ShellApp shell;
  shell.start();
  ASSERT_FALSE(shell.log().empty());
  // The start line gives the product and weft versions and the site's origin, not the dashboard
  // path.
  EXPECT_EQ(shell.log().front(), "halvorine 0.1.0 (weft 0.1.0) for https://halvorine.example");
  EXPECT_THAT(shell.backend->labels(), ElementsAre("main"));
  EXPECT_EQ(start_target(shell, "main"), start_script_for("https://halvorine.example/dashboard"));
  EXPECT_EQ(shell.desktop().windows_opened.load(), 1u);
  EXPECT_EQ(shell.desktop().log.path(), shell.log_file());
}

TEST(RunEvents, ARepeatAtTheVeryEndIsToldAsTheAppEnds) {
  ShellApp shell;
  shell.start();
  // Three identical lines: the log keeps the first and, when the app ends, reports the other two
  // as repeated 2 more times.
  for (int i = 0; i < 3; ++i) log_app(shell.desktop(), "not opening x-flood:a in the browser");
  shell.app->exit(0);
  shell.backend->run_until_idle();
  ASSERT_EQ(shell.backend->exit_code(), 0);
  const std::vector<std::string> log = shell.log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_THAT(
      std::vector<std::string>(log.end() - 2, log.end()),
      ElementsAre("not opening x-flood:a in the browser", "last message repeated 2 more times"));
}

TEST(Setup, StartLineShowsANonDefaultPort) {
  ShellApp shell;
  shell.start("https://halvorine.example:8443/somewhere");
  // The port stays in the start line, but the path is dropped.
  EXPECT_EQ(shell.log().front(), "halvorine 0.1.0 (weft 0.1.0) for https://halvorine.example:8443");
}

TEST(Setup, WithoutALogFolderLogsNothingAndStarts) {
  ShellApp shell;
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  shell.start();
  // With neither HOME nor XDG_DATA_HOME set there is no log path and no data folder is made, yet
  // main still opens.
  EXPECT_FALSE(shell.desktop().log.path());
  EXPECT_THAT(shell.backend->labels(), ElementsAre("main"));
  EXPECT_FALSE(std::filesystem::exists(shell.home.path() / "data"));
}

TEST(Setup, InstallsTheFaultHookThatLogs) {
  ShellApp shell;
  shell.start();
  // The hook is taken out to be called and then put back, so it stays installed for the tests that
  // follow.
  const weft::FaultHook hook = weft::take_fault_hook();
  hook(weft::FaultInfo{"after setup", "src/x.cpp", 7, 3});
  weft::set_fault_hook(hook);
  // The logged panic gives the location as file:line:column, with the message on a line of its
  // own.
  EXPECT_THAT(shell.log(), Contains("panic: panicked at src/x.cpp:7:3:"));
  EXPECT_THAT(shell.log(), Contains("after setup"));
}

TEST(Setup, RegistersTheScheme) {
  ShellApp shell;
  shell.start();
  // Registration writes the scheme handler into mimeapps.list under the fixture home's config
  // folder.
  const std::string text = test_support::read_file(shell.home.path() / "config" / "mimeapps.list");
  EXPECT_THAT(text, HasSubstr("x-scheme-handler/halvorine="));
  EXPECT_THAT(shell.log(), Not(Contains(HasSubstr("couldn't register"))));
}

TEST(Setup, SchemeRegistrationFailureIsLoggedAndStartGoesOn) {
  ShellApp shell;
  // The registration's folders lie under a plain file, so they can't be made.
  std::ofstream(shell.home.path() / "not-a-folder") << "x";
  ::setenv("XDG_CONFIG_HOME", (shell.home.path() / "not-a-folder" / "config").c_str(), 1);
  shell.start();
  const auto log = shell.log();
  const auto failure = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.starts_with("couldn't register halvorine://: ");
  });
  ASSERT_NE(failure, log.end());
  // The failure line must carry an error text after its prefix.
  EXPECT_GT(failure->size(), std::string("couldn't register halvorine://: ").size());
  EXPECT_THAT(shell.backend->labels(), ElementsAre("main"));
}

struct StartCase {
  std::vector<std::string> args;
  std::string address;
};

TEST(Setup, ChoosesTheStartPath) {
  const StartCase cases[] = {
      {{"halvorine", "halvorine://open?path=/p/7f3a"}, "https://halvorine.example/p/7f3a"},
      {{"halvorine", "halvorine://open?path=%2Fwelcome%3Fstep%3D2"},
       "https://halvorine.example/welcome?step=2"},
      // Not an app page, not the app's scheme, a sign-in hand-back, two arguments.
      {{"halvorine", "halvorine://open?path=/settings"}, "https://halvorine.example/dashboard"},
      {{"halvorine", "https://halvorine.example/p/1"}, "https://halvorine.example/dashboard"},
      {{"halvorine", "halvorine://auth?code=abc&state=" + std::string(40, 'a')},
       "https://halvorine.example/dashboard"},
      {{"halvorine", "halvorine://open?path=/p/1", "--verbose"},
       "https://halvorine.example/dashboard"},
      {{"halvorine"}, "https://halvorine.example/dashboard"},
  };
  for (const StartCase& c : cases) {
    // Traced by the last argument, which tells the cases apart.
    SCOPED_TRACE(c.args.back());
    ShellApp shell;
    shell.start("https://halvorine.example", c.args);
    EXPECT_EQ(start_target(shell, "main"), start_script_for(c.address));
    const auto log = shell.log();
    // None of these starts logs a line about a link.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.find("link") != line.npos; }),
              0);
    EXPECT_FALSE(shell.desktop().sign_in.take_result());
  }
}

// Builds `shell`'s app as main does, but with a window labelled "main" made just
// before setup runs, so that setup can't open its first window; `setup` gets
// setup's result and gives the framework its own.
void start_with_main_taken(ShellApp& shell,
                           std::function<base::Result<void>(base::Result<void>)> setup) {
  const Site site = *resolve_site("https://halvorine.example");
  weft::Builder builder(shell.backend, {"/usr/bin/halvorine"});
  assemble(builder, site);
  builder.setup([site, setup](weft::App& app) {
    // The build result is ignored; what matters is that the label main is taken before setup_app
    // runs.
    static_cast<void>(weft::WindowBuilder(app, "main", "about:blank").build());
    // setup_app's result goes to the test's callback, and whatever that returns is what the
    // framework gets.
    return setup(setup_app(app, site));
  });
  auto built = std::move(builder).build(build_context(embedded_assets()));
  ASSERT_TRUE(built) << built.error();
  shell.app.emplace(*built);
  // Run events go to handle_run_event, as they do when main runs the app.
  shell.backend->start(*shell.app, handle_run_event);
  shell.backend->run_until_idle();
}

TEST(Setup, AFirstWindowThatCantOpenFailsSetupAndStartsNoUpdateChecks) {
  ShellApp shell;
  std::optional<base::Result<void>> result;
  start_with_main_taken(shell, [&result](base::Result<void> setup) {
    // Keeps setup's own result and reports success, so the process carries on.
    result = setup;
    return base::Result<void>();
  });
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  // Setup fails because its first window can't be made under a label already in use.
  EXPECT_EQ(result->error(), "a window labelled main exists already");
  // A started check would have logged by now that the refusing port refused.
  EXPECT_THAT(shell.log(), Not(Contains(StartsWith("app updates: "))));
}

TEST(Setup, UpdateChecksStartOnceTheFirstWindowIsOpen) {
  ShellApp shell;
  shell.start();
  EXPECT_THAT(shell.log(), Contains(StartsWith("app updates: ")));
}

TEST(SetupDeathTest, AFailedSetupIsLoggedAndEndsTheProcessWith101) {
  // The fast style forks the child from this process, so the parent's shell can read the log file
  // after the child has ended.
  GTEST_FLAG_SET(death_test_style, "fast");
  ShellApp shell;
  EXPECT_EXIT(start_with_main_taken(shell, [](base::Result<void> setup) { return setup; }),
              ::testing::ExitedWithCode(101),
              "Failed to setup app: a window labelled main exists already");
  // The child wrote the failure to the log file before it ended, and the parent reads that line
  // here.
  EXPECT_THAT(shell.log(), Contains("Failed to setup app: a window labelled main exists already"));
}

// The capability is local and also covers every path of the site's origin, port included, in every
// window; it grants dragging and maximize toggling from core:window and one allow permission for
// each app command, with the window permissions first.
TEST(SitePageCapability, GrantsDraggingAndTheCommands) {
  const weft::Capability capability =
      site_page_capability(*resolve_site("https://halvorine.example:8443"));
  EXPECT_EQ(capability.identifier, "site-page");
  EXPECT_EQ(capability.description, "");
  EXPECT_TRUE(capability.local);
  EXPECT_THAT(capability.remote_urls, ElementsAre("https://halvorine.example:8443/*"));
  EXPECT_THAT(capability.windows, ElementsAre("*"));
  EXPECT_THAT(
      capability.permissions,
      ElementsAre("core:window:allow-start-dragging", "core:window:allow-internal-toggle-maximize",
                  "allow-app-sign-in-start", "allow-app-sign-in-state", "allow-app-sign-in-take",
                  "allow-app-open-window", "allow-app-open-external", "allow-app-window-minimize",
                  "allow-app-window-toggle-maximize", "allow-app-window-close",
                  "allow-app-window-is-maximized", "allow-app-update-ready",
                  "allow-app-update-install", "allow-app-connect-status",
                  "allow-app-connect-open"));
}

}  // namespace
}  // namespace halvorine::test
