// The app itself, under a display, against the local test Site: the start page,
// the Site's dashboard, the bridge, the app log, a bad Site address, a second
// launch and the start page's offline display.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>

#include "app_fixture.hpp"
#include "test_support/files.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::Display;
using weft::e2e::json;
using weft::e2e::Process;
using weft::e2e::Site;
using namespace std::chrono_literals;

using ShellE2e = AppE2e;

TEST_F(ShellE2e, StartPageLeadsToTheDashboardWithTheBridge) {
  Site site(kPort);
  start_app();
  const json report = dashboard_report(site, kSite + "/dashboard");
  ASSERT_FALSE(report.is_null());

  // The start page replaced itself: the dashboard is the only history entry.
  EXPECT_EQ(report["history"], 1);
  EXPECT_EQ(report["bridge"], "object");
  const json& description = report["description"];
  EXPECT_EQ(description["keys"],
            json({"info", "auth", "openWindow", "openExternal", "window", "updates", "connect"}));
  EXPECT_EQ(description["groups"]["auth"], json({"start", "state", "take"}));
  EXPECT_EQ(description["groups"]["window"],
            json({"minimize", "toggleMaximize", "close", "isMaximized"}));
  EXPECT_EQ(description["groups"]["updates"], json({"ready", "install"}));
  EXPECT_EQ(description["groups"]["connect"], json({"status", "open"}));
  EXPECT_EQ(description["info"],
            json({{"version", "0.1.0"}, {"platform", "windows"}, {"scheme", "halvorine"}}));
  EXPECT_EQ(description["frozen"], json({true, true, true, true, true, true}));
  EXPECT_EQ(report["tampered"], json({"0.1.0", "function", "object", "function", false}));

  const json& answers = report["answers"];
  EXPECT_EQ(answers["ready"], json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(answers["isMaximized"], json({{"ok", true}, {"value", false}}));
  EXPECT_EQ(answers["badPath"], json({{"ok", false}, {"value", "not a page of the app: /nope"}}));
  EXPECT_EQ(answers["noPath"],
            json({{"ok", false},
                  {"value",
                   "invalid args `path` for command `app_open_window`: command app_open_window "
                   "missing required key path"}}));
  EXPECT_EQ(answers["badUrl"],
            json({{"ok", false},
                  {"value",
                   "invalid args `url` for command `app_open_external`: invalid type: integer "
                   "`5`, expected a string"}}));

  // The start page probed the Site's origin, whose 404 counts as an answer.
  const auto requests = site.requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /favicon.ico"), requests.end());

  std::ifstream log(log_file());
  std::string start_line;
  std::getline(log, start_line);
  EXPECT_TRUE(std::regex_match(
      start_line, std::regex("[0-9]+ \\[app\\] halvorine 0\\.1\\.0 \\(weft 0\\.1\\.0\\) for " +
                             std::regex_replace(kSite, std::regex("\\."), "\\."))))
      << start_line;
}

TEST_F(ShellE2e, SecondLaunchHandsOverAndEndsWithZero) {
  Site site(kPort);
  Process& first = start_app();
  ASSERT_FALSE(dashboard_report(site, kSite + "/dashboard").is_null());

  Process& second = start_app();
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_FALSE(first.wait_exit(0ms));
  // The second launch logged nothing: the only start line is the first one's.
  const std::string log = test_support::read_file(log_file());
  EXPECT_EQ(log.find("halvorine 0.1.0"), log.rfind("halvorine 0.1.0")) << log;
}

TEST_F(ShellE2e, BadSiteAddressEndsWithCodeOne) {
  const auto errors = home_.root() / "bad-site.err";
  const auto code = weft::e2e::run(
      {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", HALVORINE_BAD_SITE_APP, errors.string()},
      environment_);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(test_support::read_file(errors),
            "Halvorine can't start: the site's URL (ftp://127.0.0.1:" + std::to_string(kPort) +
                ") isn't a web page\n");
  EXPECT_FALSE(std::filesystem::exists(log_file()));
}

// Reads the screen and moves the pointer: runs with no other test's windows about.
using ShellScreenE2e = ShellE2e;

TEST_F(ShellScreenE2e, StartPageWaitsOfflineThenGoesToTheSite) {
  Process& app = start_app();
  Display display;
  const auto window = display.wait_for_window(app.pid());
  ASSERT_TRUE(window);
  // The offline display's "Try again" button is the only thing of its colour.
  EXPECT_TRUE(display.wait_for_pixels(
      display.geometry(*window), [](const std::vector<std::uint32_t>& pixels) {
        return std::count(pixels.begin(), pixels.end(), 0x222222u) > 600;
      }));

  // The start page is a local page: its drag strip may toggle maximize.
  const int width = display.geometry(*window).width;
  EXPECT_EQ(weft::e2e::run({"xdotool", "mousemove", "--window", std::to_string(*window), "300",
                            "20", "click", "--repeat", "2", "--delay", "80", "1"}),
            0);
  EXPECT_TRUE(display.wait_for_state(
      *window, [&](const Display::State& now) { return now.geometry.width > width; }));

  Site site(kPort);
  const json report = dashboard_report(site, kSite + "/dashboard");
  ASSERT_FALSE(report.is_null());
  EXPECT_EQ(report["history"], 1);
  EXPECT_EQ(report["bridge"], "object");
  EXPECT_EQ(report["answers"]["isMaximized"], json({{"ok", true}, {"value", true}}));
}

}  // namespace
}  // namespace halvorine::e2e
