// The app itself, under a display, against the local test Site: a second window
// opened by a page, and a page closing its own window.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "page_fixture.hpp"
#include "test_support/files.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::json;
using weft::e2e::Process;
using weft::e2e::Site;
using namespace std::chrono_literals;

// The link that opens `path` (which may hold a query) at start-up.
std::string open_link(std::string_view path) {
  std::string link = "halvorine://open?path=";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_') {
      link += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      link += escaped;
    }
  }
  return link;
}

using ShellE2e = AppE2e;

TEST_F(ShellE2e, OpenWindowOpensWindowTwo) {
  Site site(kPort);
  start_app({open_link("/dashboard?open=/dashboard?close=1")});
  const json main = dashboard_report(site, kSite + "/dashboard?open=/dashboard?close=1");
  ASSERT_FALSE(main.is_null());
  EXPECT_EQ(main["answers"]["open"], json({{"ok", true}, {"value", nullptr}}));

  const json second = dashboard_report(site, kSite + "/dashboard?close=1");
  ASSERT_FALSE(second.is_null());
  EXPECT_EQ(second["bridge"], "object");
  // The second window closed itself; the geometry it leaves behind names its label.
  const auto geometry = home_.config() / "app.halvorine.desktop" / ".window-state.json";
  const auto saved = weft::e2e::wait_for_file(geometry, [](const std::string& text) {
    const json parsed = json::parse(text, nullptr, false);
    return parsed.is_object() && parsed.contains("window-2");
  });
  EXPECT_TRUE(saved) << test_support::read_file(geometry);
}

TEST_F(ShellRestE2e, PageThatClosesItsWindowGetsPageHideAndTheAppEnds) {
  Process& app = start_app({open_page("src/windows/close.html")});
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

}  // namespace
}  // namespace halvorine::e2e
