// The resize border of a frameless window: a press in the thin band inside its
// edges has the window manager resize the window, as its frame would; presses
// anywhere else are the page's. These tests own the pointer (ctest runs them
// alone).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace weft::e2e {
namespace {

// The test app's window: 800 x 600, at least 400 x 300.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

bool pointer(const std::vector<std::string>& steps) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), steps.begin(), steps.end());
  return run(argv) == 0;
}

std::string at(int value) {
  return std::to_string(value);
}

class ResizeBorder : public Framework {
 protected:
  void SetUp() override {
    app = start({"--open", page("/weft/resize.html")});
    ASSERT_TRUE(site.wait_for_result(
        [](const json& r) { return is_page(r, "resize") && r.value("ready", false); }));
    const auto found = display.wait_for_window(app->pid());
    ASSERT_TRUE(found);
    window = *found;
    ASSERT_TRUE(display.wait_for_state(window, [](const Display::State& x) {
      return x.geometry.width == kWidth && x.geometry.height == kHeight;
    }));
  }

  // Presses at (x, y) on the screen, where the band should start a resize, and
  // waits until the window manager has taken the pointer for it.
  bool press_in_band(int x, int y) {
    return display.wait_for_pointer_grab(window, [&] {
      ASSERT_TRUE(pointer({"mousemove", at(x), at(y), "mousedown", "1"}));
    });
  }

  // Releases the button once X has the window at `width` x `height`, and waits
  // until the window manager has let go of the pointer.
  void release_at_size(int width, int height) {
    EXPECT_TRUE(display.wait_for_state(window,
                                       [&](const Display::State& x) {
                                         return x.geometry.width == width &&
                                                x.geometry.height == height;
                                       }))
        << "never " << width << " x " << height << ", but " << display.geometry(window).width
        << " x " << display.geometry(window).height;
    EXPECT_TRUE(display.wait_for_pointer_ungrab(window, [] { pointer({"mouseup", "1"}); }));
  }

  // Drags from (x, y) on the screen by (dx, dy) with the primary button down,
  // expecting the window to become `width` x `height`.
  void resize(int x, int y, int dx, int dy, int width, int height) {
    ASSERT_TRUE(press_in_band(x, y)) << "no resize started at " << x << "," << y;
    ASSERT_TRUE(pointer({"mousemove", at(x + dx), at(y + dy)}));
    release_at_size(width, height);
  }

  // The page's report of a release of the button at (x, y) in the window.
  std::optional<json> page_release(int x, int y) {
    return site.wait_for_result([&](const json& r) {
      return is_page(r, "resize") && r.value("up", json()) == json{x, y};
    });
  }

  std::unique_ptr<Process> app;
  Display display;
  unsigned long window = 0;
};

TEST_F(ResizeBorder, TheCornersAndEdgesResizeTheWindowByTheDrag) {
  const auto start = display.geometry(window);
  // The bottom right corner, 2 pixels in.
  resize(start.x + kWidth - 2, start.y + kHeight - 2, 120, 80, kWidth + 120, kHeight + 80);
  EXPECT_TRUE(app->wait_for_event(
      "window", {{"kind", "resized"}, {"width", kWidth + 120}, {"height", kHeight + 80}}));
  // The right edge half way down: only the width follows the pointer.
  const auto wider = display.geometry(window);
  resize(wider.x + wider.width - 2, wider.y + wider.height / 2, -200, 50, wider.width - 200,
         wider.height);
  // The top left corner moves the window's corner with it.
  const auto narrower = display.geometry(window);
  resize(narrower.x + 1, narrower.y + 1, -30, -40, narrower.width + 30, narrower.height + 40);
  const auto moved = display.geometry(window);
  EXPECT_EQ(moved.x, narrower.x - 30);
  EXPECT_EQ(moved.y, narrower.y - 40);
  // The app answers with what X has.
  const auto answer = app->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["width"], moved.width) << *answer;
  EXPECT_EQ((*answer)["height"], moved.height) << *answer;
}

TEST_F(ResizeBorder, TheBandShowsTheResizeCursorsAndThePageItsOwn) {
  const auto where = display.geometry(window);
  const struct {
    int x, y;
    const char* cursor;
  } points[] = {
      {kWidth - 2, kHeight / 2, "e-resize"},
      {kWidth - 2, kHeight - 2, "se-resize"},
      {kWidth - 2, 10, "ne-resize"},
      {kWidth / 2, 0, "n-resize"},
      // Just inside the band: the page's text.
      {kWidth / 2, 8, "text"},
      {1, kHeight / 2, "w-resize"},
      {kWidth / 2, kHeight - 1, "s-resize"},
      {kWidth / 2, kHeight / 2, "text"},
  };
  for (const auto& point : points) {
    ASSERT_TRUE(pointer({"mousemove", at(where.x + point.x), at(where.y + point.y)}));
    EXPECT_TRUE(display.wait_for_cursor([&](const std::string& name) {
      return name == point.cursor;
    })) << point.cursor
        << " at " << point.x << "," << point.y;
  }
}

TEST_F(ResizeBorder, TheMinimumSizeHoldsAgainstTheDrag) {
  const auto start = display.geometry(window);
  // Far past the minimum: the window stops at it.
  resize(start.x + kWidth - 2, start.y + kHeight - 2, -600, -500, 400, 300);
  EXPECT_EQ(display.geometry(window).x, start.x);
}

TEST_F(ResizeBorder, PressesAwayFromTheEdgesStayThePages) {
  const auto start = display.geometry(window);
  // A press on the right edge is the band's, and a release without a move
  // leaves the size as it was.
  ASSERT_TRUE(press_in_band(start.x + kWidth - 2, start.y + kHeight / 2));
  release_at_size(kWidth, kHeight);

  // Just inside the band the page has the press: the drag selects its text.
  const int from_x = kWidth - 8;
  const int to_x = kWidth - 300;
  ASSERT_TRUE(pointer({"mousemove", at(start.x + from_x), at(start.y + 100), "mousedown", "1",
                       "mousemove", at(start.x + to_x), at(start.y + 140), "mouseup", "1"}));
  const auto released = page_release(to_x, 140);
  ASSERT_TRUE(released);
  EXPECT_EQ((*released)["downs"], json::array({{from_x, 100}}))
      << "the edge's press reached the page";
  EXPECT_GT((*released)["selected"].get<int>(), 0) << *released;
  // The app answers after every X event before the ask: a resize would show.
  const auto answer = app->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["width"], kWidth);
  EXPECT_EQ((*answer)["height"], kHeight);
  EXPECT_EQ(display.geometry(window).width, kWidth);
}

TEST_F(ResizeBorder, AMaximizedWindowHasNoBorderUntilItIsRestored) {
  app->send({{"op", "maximize"}});
  const auto maximized = display.wait_for_state(window, [](const Display::State& x) {
    return x.maximized && x.geometry.width > kWidth && x.settled();
  });
  ASSERT_TRUE(maximized);
  const Display::Geometry full = maximized->geometry;
  // The page has its new size: a press near the window's corner is on it.
  ASSERT_TRUE(site.wait_for_result([&](const json& r) {
    return is_page(r, "resize") && r.value("size", json()) == json{full.width, full.height};
  }));
  // The corner's press and release reach the page, and nothing changes.
  ASSERT_TRUE(pointer(
      {"mousemove", at(full.x + full.width - 2), at(full.y + full.height - 2), "click", "1"}));
  const auto released = page_release(full.width - 2, full.height - 2);
  ASSERT_TRUE(released) << "the page never had the press";
  EXPECT_EQ((*released)["downs"], json::array({{full.width - 2, full.height - 2}}));
  const auto answer = app->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["maximized"], true);
  EXPECT_EQ((*answer)["width"], full.width);

  app->send({{"op", "unmaximize"}});
  ASSERT_TRUE(display.wait_for_state(window, [](const Display::State& x) {
    return !x.maximized && x.geometry.width == kWidth && x.settled();
  }));
  const auto restored = display.geometry(window);
  resize(restored.x + kWidth - 2, restored.y + kHeight - 2, 50, 40, kWidth + 50, kHeight + 40);
}

}  // namespace
}  // namespace weft::e2e
