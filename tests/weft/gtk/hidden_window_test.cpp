// A hidden window stays hidden when the app asks for its focus: GTK's present
// would show it, and whether a window shows is the app's own decision (a window
// in its graceful close is hidden until it goes).
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace weft::e2e {
namespace {

TEST_F(Framework, FocusLeavesAHiddenWindowHidden) {
  auto app = start({"--open", page("/weft/plain.html")});
  Display display;
  ASSERT_TRUE(display.wait_for_window(app->pid()));
  // Taken in order on the UI thread: the state is the one after the focus.
  app->send({{"op", "hide"}});
  app->send({{"op", "focus"}});
  const auto state = app->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["visible"], false) << *state;
}

}  // namespace
}  // namespace weft::e2e
