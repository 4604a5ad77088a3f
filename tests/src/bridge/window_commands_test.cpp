#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/dispatch.hpp"
#include "fixture.hpp"

namespace halvorine {
namespace {

using testing::ShellTest;
using weft::WindowOp;

class WindowCommands : public ShellTest {
 protected:
  std::vector<WindowOp>& ops() { return backend().window("main").ops; }
};

TEST_F(WindowCommands, MinimizeActsAtOnce) {
  const weft::Window page = open_window("main", "https://site.test/dashboard");
  ASSERT_EQ(app_window_minimize(app(), page).value(), nullptr);
  EXPECT_EQ(ops(), std::vector<WindowOp>{WindowOp::Minimize});
}

TEST_F(WindowCommands, ToggleFollowsTheMaximizedState) {
  const weft::Window page = open_window("main", "https://site.test/dashboard");
  ASSERT_EQ(app_window_toggle_maximize(app(), page).value(), nullptr);
  ASSERT_EQ(ops(), std::vector<WindowOp>{WindowOp::Maximize});
  EXPECT_EQ(app_window_is_maximized(app(), page).value(), true);

  ASSERT_EQ(app_window_toggle_maximize(app(), page).value(), nullptr);
  EXPECT_EQ(ops(), (std::vector<WindowOp>{WindowOp::Maximize, WindowOp::Unmaximize}));
  EXPECT_EQ(app_window_is_maximized(app(), page).value(), false);
}

TEST_F(WindowCommands, CloseAnswersBeforeTheGracefulCloseBegins) {
  const weft::Window page = open_window("main", "https://site.test/dashboard");
  ASSERT_EQ(app_window_close(app(), page).value(), nullptr);
  EXPECT_TRUE(ops().empty()) << "the close request must wait in the event loop";

  backend().run_until_idle();
  ASSERT_EQ(backend().labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(ops(), (std::vector<WindowOp>{WindowOp::Close, WindowOp::Hide}));
  EXPECT_TRUE(desktop().closing.contains("main"));

  // A second close while the page is closing closes the window at once.
  ASSERT_EQ(app_window_close(app(), page).value(), nullptr);
  backend().run_until_idle();
  EXPECT_TRUE(backend().labels().empty());
}

TEST_F(WindowCommands, PagesOutsideTheSiteAreRefused) {
  open_window("main", "https://other.test/");
  for (const char* address : {"https://other.test/", "http://site.test/", "https://site.test:8443/",
                              "weft://localhost/index.html", "about:blank"}) {
    SCOPED_TRACE(address);
    backend().set_url("main", address);
    for (const char* command : {"app_window_minimize", "app_window_toggle_maximize",
                                "app_window_close", "app_window_is_maximized"}) {
      const Answer answer =
          run_ui_command(*find_command(command), app(), weft::Window(app(), "main"));
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "only the site's pages may ask");
    }
    backend().run_until_idle();
    EXPECT_TRUE(ops().empty());
  }
}

}  // namespace
}  // namespace halvorine
