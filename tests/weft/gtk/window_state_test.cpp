// The window state the framework answers with when the window manager, not the
// app, changes the window: maximized, minimized, where its frame is and its
// size, each as X has it. The app learns of such changes only through its
// window's events, so every answer is compared with X's until they agree.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "fixture.hpp"
#include "window_manager.hpp"

namespace weft::e2e {
namespace {

class WindowState : public Framework {
 protected:
  // What X says: the frame's corner (the client's less the frame's left and top
  // sides), the client's size, and the window manager's states. An iconified
  // window has no place on the screen to compare.
  json truth() {
    const bool iconic = manager.iconic(window);
    json state = {{"maximized", manager.maximized(window)}, {"minimized", iconic}};
    if (!iconic) {
      const auto area = display.geometry(window);
      const auto frame = display.frame_extents(window).value_or(std::vector<long>{0, 0, 0, 0});
      state["x"] = area.x - frame[0];
      state["y"] = area.y - frame[2];
      state["width"] = area.width;
      state["height"] = area.height;
    }
    return state;
  }

  // The app's answer to one "state" asked now.
  std::optional<json> answer() {
    const auto before = app->events().size();
    app->send({{"op", "state"}});
    std::optional<json> state;
    eventually([&] {
      const auto events = app->events();
      for (auto i = before; i < events.size(); ++i) {
        if (events[i].value("event", "") == "state") state = events[i];
      }
      return state.has_value();
    });
    return state;
  }

  // True once the app answers what X says, for every member of the truth.
  bool agrees() {
    json said;
    json wanted;
    const bool agreed = eventually([&] {
      const auto state = answer();
      if (!state) return false;
      said = *state;
      wanted = truth();
      for (const auto& [key, value] : wanted.items()) {
        if (said.value(key, json()) != value) return false;
      }
      return true;
    });
    if (!agreed) ADD_FAILURE() << "the app says " << said << ", X says " << wanted;
    return agreed;
  }

  void SetUp() override {
    // A frame of the window manager's, so that its corner and the client's differ.
    app = start({"--open", page("/weft/plain.html"), "--decorations"});
    const auto found = display.wait_for_window(app->pid());
    ASSERT_TRUE(found);
    window = *found;
  }

  std::unique_ptr<Process> app;
  Display display;
  WindowManager manager;
  unsigned long window = 0;
};

TEST_F(WindowState, AnswersFollowTheWindowManager) {
  ASSERT_TRUE(agrees());
  ASSERT_EQ(truth()["maximized"], false);

  manager.maximize(window, true);
  ASSERT_TRUE(eventually([&] { return manager.maximized(window); }));
  EXPECT_TRUE(agrees()) << "maximized by the window manager";

  manager.maximize(window, false);
  ASSERT_TRUE(eventually([&] { return !manager.maximized(window); }));
  EXPECT_TRUE(agrees()) << "unmaximized by the window manager";

  const json before = truth();
  manager.move(window, before["x"].get<int>() + 40, before["y"].get<int>() + 30);
  ASSERT_TRUE(eventually([&] { return truth()["x"] != before["x"]; }));
  EXPECT_TRUE(agrees()) << "moved by the window manager";

  manager.minimize(window);
  ASSERT_TRUE(eventually([&] { return manager.iconic(window); }));
  EXPECT_TRUE(agrees()) << "iconified by the window manager";

  manager.activate(window);
  ASSERT_TRUE(eventually([&] { return !manager.iconic(window); }));
  EXPECT_TRUE(agrees()) << "shown again by the window manager";

  // And the app's own requests, which the window manager carries out.
  app->send({{"op", "maximize"}});
  ASSERT_TRUE(eventually([&] { return manager.maximized(window); }));
  EXPECT_TRUE(agrees()) << "maximized by the app";
  app->send({{"op", "unmaximize"}});
  ASSERT_TRUE(eventually([&] { return !manager.maximized(window); }));
  EXPECT_TRUE(agrees()) << "unmaximized by the app";
}

}  // namespace
}  // namespace weft::e2e
