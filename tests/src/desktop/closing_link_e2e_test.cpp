// The app itself, under a display, against the local test Site: an "open" link
// for the page of a window in its graceful close.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "page_fixture.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::json;
using weft::e2e::Process;

// True when X shows `window` of process `pid` (mapped, its frame too).
bool shown(pid_t pid, unsigned long window) {
  return weft::e2e::run({"sh", "-c", "xdotool search --onlyvisible --pid \"$0\" | grep -qx \"$1\"",
                         std::to_string(pid), std::to_string(window)}) == 0;
}

TEST_F(ShellRestE2e, AnOpenLinkForAClosingWindowsPageOpensAWindowOfItsOwn) {
  const std::string page = "src/desktop/closing.html";
  Process& app = start_app({open_page(page)});
  weft::e2e::Display display;
  const std::optional<unsigned long> closing = display.wait_for_window(app.pid());
  ASSERT_TRUE(closing);
  // The page has closed its window, which stays in its graceful close, hidden,
  // for as long as the app lets it.
  ASSERT_FALSE(page_results("desktop_closing", "pagehide").empty());
  ASSERT_FALSE(shown(app.pid(), *closing));

  EXPECT_EQ(start_app({open_page(page)}).wait_exit(), 0);
  // The link is logged as it is handled, before the app looks for its window.
  EXPECT_TRUE(logged("opening /p/" + page)) << log();
  EXPECT_FALSE(shown(app.pid(), *closing)) << "the closing window is shown again";
  const std::optional<json> own = site_.wait_for_result([](const json& r) {
    return r.value("page", "") == "desktop_closing" && r.value("event", "") == "loaded" &&
           r.value("first", true) == false;
  });
  EXPECT_TRUE(own) << "no window of its own for the link: " << site_.results().dump();
  EXPECT_FALSE(shown(app.pid(), *closing)) << "the closing window is shown again";
}

}  // namespace
}  // namespace halvorine::e2e
