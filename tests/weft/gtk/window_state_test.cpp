// The window state the framework answers with when the window manager, not the
// app, changes the window: maximized, minimized, where its frame is and its
// size, each as X has it. The app learns of such changes only through its
// window's events: each answer is asked for once X has the change, and compared
// with what X says.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "fixture.hpp"
#include "window_manager.hpp"

namespace weft::e2e {
namespace {

class WindowState : public Framework {
 protected:
  // X's state once `holds` accepts it, woken by the window's notifications.
  std::optional<Display::State> reached(const std::function<bool(const Display::State&)>& holds) {
    return display.wait_for_state(window, holds);
  }

  // True when the app answers what X says, for every member of the truth. The
  // app answers after the X events sent before the ask, so one ask is enough.
  bool agrees() {
    const auto said = app->ask({{"op", "state"}}, "state");
    const auto x = display.state(window);
    if (!said || !x) {
      ADD_FAILURE() << "no answer from the app, or no window";
      return false;
    }
    const json wanted = as_answered(*x);
    if (holds_all(*said, wanted)) return true;
    ADD_FAILURE() << "the app says " << *said << ", X says " << wanted;
    return false;
  }

  void SetUp() override {
    // A frame of the window manager's, so that its corner and the client's differ.
    app = start({"--open", page("/weft/plain.html"), "--decorations"});
    const auto found = display.wait_for_window(app->pid());
    ASSERT_TRUE(found);
    window = *found;
    // Managed: the window manager has put its frame round the window.
    ASSERT_TRUE(reached([](const Display::State& x) { return x.frame.size() == 4; }));
  }

  std::unique_ptr<Process> app;
  Display display;
  WindowManager manager;
  unsigned long window = 0;
};

TEST_F(WindowState, AnswersFollowTheWindowManager) {
  ASSERT_TRUE(agrees());
  const Display::State normal = *display.state(window);
  ASSERT_FALSE(normal.maximized);
  // Each change is waited for until the window manager has told the client
  // where it put it: its moves (and animations) are over then.
  const auto maximized = [&](const Display::State& x) {
    return x.maximized && x.geometry.width > normal.geometry.width && x.settled();
  };
  const auto restored = [&](const Display::State& x) {
    return !x.maximized && x.geometry.width == normal.geometry.width &&
           x.geometry.height == normal.geometry.height && x.settled();
  };

  manager.maximize(window, true);
  ASSERT_TRUE(reached(maximized));
  EXPECT_TRUE(agrees()) << "maximized by the window manager";

  manager.maximize(window, false);
  ASSERT_TRUE(reached(restored));
  EXPECT_TRUE(agrees()) << "unmaximized by the window manager";

  const json before = as_answered(*display.state(window));
  manager.move(window, before["x"].get<int>() + 40, before["y"].get<int>() + 30);
  ASSERT_TRUE(reached(
      [&](const Display::State& x) { return as_answered(x)["x"] != before["x"] && x.settled(); }));
  EXPECT_TRUE(agrees()) << "moved by the window manager";

  manager.minimize(window);
  ASSERT_TRUE(reached([](const Display::State& x) { return x.iconic && !x.mapped; }));
  EXPECT_TRUE(agrees()) << "iconified by the window manager";

  manager.activate(window);
  ASSERT_TRUE(
      reached([](const Display::State& x) { return !x.iconic && x.mapped && x.settled(); }));
  EXPECT_TRUE(agrees()) << "shown again by the window manager";

  // And the app's own requests, which the window manager carries out.
  app->send({{"op", "maximize"}});
  ASSERT_TRUE(reached(maximized));
  EXPECT_TRUE(agrees()) << "maximized by the app";
  app->send({{"op", "unmaximize"}});
  ASSERT_TRUE(reached(restored));
  EXPECT_TRUE(agrees()) << "unmaximized by the app";
}

}  // namespace
}  // namespace weft::e2e
