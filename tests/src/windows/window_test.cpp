#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/bridge_script.hpp"
#include "desktop/page_events.hpp"
#include "shell_app.hpp"
#include "weft/task.hpp"
#include "windows/app_window.hpp"

namespace halvorine::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { shell.start(); }

  // open_app_window as a task calls it: on the UI thread.
  base::Result<weft::Window> open(const std::string& path) {
    return open_app_window(*shell.app, path);
  }

  // Takes a label before the app does, so that building its window fails.
  void occupy(const std::string& label) {
    ASSERT_TRUE(weft::WindowBuilder(*shell.app, label, "about:blank").build());
  }

  ShellApp shell;
};

TEST_F(AppWindowTest, MainWindowSettings) {
  const auto& settings = shell.backend->window("main").settings;
  EXPECT_EQ(settings.first_url, "weft://localhost/index.html");
  EXPECT_EQ(settings.title, "Halvorine");
  EXPECT_EQ(settings.inner_size.width, 1440);
  EXPECT_EQ(settings.inner_size.height, 900);
  ASSERT_TRUE(settings.min_inner_size);
  EXPECT_EQ(settings.min_inner_size->width, 960);
  EXPECT_EQ(settings.min_inner_size->height, 600);
  EXPECT_TRUE(settings.centered);
  EXPECT_EQ(settings.theme, weft::Theme::Dark);
  for (const auto& colour : {settings.background_color, settings.webview_background_color}) {
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->r, 0);
    EXPECT_EQ(colour->g, 0);
    EXPECT_EQ(colour->b, 0);
    EXPECT_EQ(colour->a, 255);
  }
  EXPECT_FALSE(settings.decorations);
  EXPECT_FALSE(settings.drag_drop_handler);
  EXPECT_TRUE(settings.navigation_filter);
  EXPECT_TRUE(settings.new_window_filter);
  EXPECT_TRUE(settings.page_load);
  EXPECT_THAT(
      settings.initialization_scripts,
      ElementsAre("window.__HALVORINE_START__ = \"https://halvorine.example/dashboard\";",
                  bridge_script("https://halvorine.example", "0.1.0", "windows", "halvorine")));
}

TEST_F(AppWindowTest, WebViewSettingsSwitchedOff) {
  const auto& settings = shell.backend->window("main").webview_settings;
  EXPECT_EQ(settings, (std::map<std::string, bool>{{"browser_accelerator_keys", false},
                                                   {"general_autofill", false},
                                                   {"password_autosave", false},
                                                   {"pinch_zoom", false},
                                                   {"status_bar", false},
                                                   {"zoom_control", false}}));
}

TEST_F(AppWindowTest, LabelsCountRequestsAndAreNeverReused) {
  auto second = open("/dashboard");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->label(), "window-2");

  occupy("window-3");
  EXPECT_FALSE(open("/dashboard"));
  auto fourth = open("/p/1");
  ASSERT_TRUE(fourth) << fourth.error();
  EXPECT_EQ(fourth->label(), "window-4");
  EXPECT_EQ(shell.desktop().windows_opened.load(), 4u);
}

TEST_F(AppWindowTest, StartAddressJoinsThePathOntoTheSite) {
  const std::pair<std::string, std::string> cases[] = {
      {"/dashboard", "https://halvorine.example/dashboard"},
      {"/p/7f3a?tab=files#top", "https://halvorine.example/p/7f3a?tab=files#top"},
      {"/welcome/\"quoted\"", "https://halvorine.example/welcome/%22quoted%22"},
      // No valid reference: two slashes and a malformed host.
      {"//[not a host", "https://halvorine.example/"},
  };
  for (const auto& [path, address] : cases) {
    SCOPED_TRACE(path);
    auto window = open(path);
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ(shell.backend->window(window->label()).settings.initialization_scripts.at(0),
              "window.__HALVORINE_START__ = \"" + address + "\";");
  }
}

TEST_F(AppWindowTest, WindowTasksLogTheirFailures) {
  occupy("window-2");
  occupy("window-3");
  weft::spawn(*shell.app, open_window_task(*shell.app, "/dashboard"));
  shell.backend->run_until_idle();
  weft::spawn(*shell.app, open_link_window_task(*shell.app, "/p/42"));
  shell.backend->run_until_idle();
  weft::spawn(*shell.app, open_window_task(*shell.app, "/machines"));
  shell.backend->run_until_idle();

  const auto log = shell.log();
  std::vector<std::string> failures;
  for (const std::string& line : log) {
    if (line.starts_with("couldn't open")) failures.push_back(line);
  }
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_THAT(failures[0], StartsWith("couldn't open a window: "));
  EXPECT_THAT(failures[1], StartsWith("couldn't open /p/42: "));
  EXPECT_GT(failures[1].size(), std::string("couldn't open /p/42: ").size());
  EXPECT_EQ(shell.backend->window("window-4").settings.initialization_scripts.at(0),
            "window.__HALVORINE_START__ = \"https://halvorine.example/machines\";");
}

class BroadcastTest : public AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    ASSERT_TRUE(open("/dashboard"));
    ASSERT_TRUE(open("/p/1"));
    shell.backend->set_url("main", "https://halvorine.example/dashboard");
    shell.backend->set_url("window-2", "weft://localhost/index.html");
    shell.backend->set_url("window-3", "https://halvorine.example/p/1");
  }
  const std::vector<std::string>& scripts(const std::string& label) {
    return shell.backend->window(label).scripts;
  }
};

TEST_F(BroadcastTest, ReachesOnlySitePages) {
  broadcast_page_event(*shell.app, "halvorine-app:update");
  const std::string script = R"(window.dispatchEvent(new Event("halvorine-app:update")))";
  EXPECT_THAT(scripts("main"), ElementsAre(script));
  EXPECT_THAT(scripts("window-2"), IsEmpty());
  EXPECT_THAT(scripts("window-3"), ElementsAre(script));

  shell.backend->set_url("window-3", "about:blank");
  broadcast_page_event(*shell.app, "halvorine-app:sign-in");
  EXPECT_EQ(scripts("main").size(), 2u);
  EXPECT_EQ(scripts("window-3").size(), 1u);
}

TEST_F(BroadcastTest, QuotesTheEventName) {
  broadcast_page_event(*shell.app, "odd\"name\\");
  EXPECT_THAT(scripts("main"), ElementsAre(R"(window.dispatchEvent(new Event("odd\"name\\")))"));
}

TEST_F(BroadcastTest, AWindowThatRefusesScriptsIsLeftOut) {
  shell.backend->window("main").fail_eval = true;
  broadcast_page_event(*shell.app, "halvorine-app:update");
  EXPECT_THAT(scripts("main"), IsEmpty());
  EXPECT_EQ(scripts("window-3").size(), 1u);
}

weft::Task<void> broadcast_from_worker(weft::App app, bool& was_worker) {
  was_worker = !app.on_ui_thread();
  broadcast_page_event(app, "halvorine-app:update");
  co_return;
}

TEST_F(BroadcastTest, FromAWorkerGoesThroughTheUiThread) {
  bool was_worker = false;
  weft::spawn(*shell.app, broadcast_from_worker(*shell.app, was_worker));
  shell.backend->run_until_idle();
  EXPECT_TRUE(was_worker);
  EXPECT_EQ(scripts("main").size(), 1u);
  EXPECT_EQ(scripts("window-3").size(), 1u);
  EXPECT_THAT(scripts("window-2"), IsEmpty());
}

}  // namespace
}  // namespace halvorine::test
