// The framework's behaviour that the screen and the pointer show: clicks with
// keys held, the drag region, the first frame of a window. These tests own the
// display while they run (ctest runs them one at a time, alone).
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"

namespace weft::e2e {
namespace {

TEST_F(Framework, RequestsForNewWindowsReachTheFilterAndOpenNothing) {
  auto app = start({"--open", page("/weft/nav.html")});
  ASSERT_TRUE(site.wait_for_result([](const json& r) { return is_page(r, "nav"); }));
  app->send({{"op", "eval"}, {"script", "window.open('/weft/plain.html?via=open')"}});
  EXPECT_TRUE(app->wait_for_event("new_window", {{"url", page("/weft/plain.html?via=open")}}));
  app->send({{"op", "eval"}, {"script", "document.getElementById('blank').click()"}});
  EXPECT_TRUE(
      app->wait_for_event("new_window", {{"url", page("/weft/plain.html?via=blank#part")}}));

  // Real clicks with Ctrl and with Shift held on a plain link (page 100,200).
  Display display;
  auto window = display.wait_for_window(app->pid());
  ASSERT_TRUE(window);
  const auto where = display.geometry(*window);
  const std::string x = std::to_string(where.x + 150);
  const std::string y = std::to_string(where.y + 225);
  for (const std::string key : {"ctrl", "shift"}) {
    const auto before = app->event_count();
    ASSERT_EQ(run({"xdotool", "mousemove", x, y, "keydown", key, "click", "1", "keyup", key}), 0);
    EXPECT_TRUE(app->wait_for_event("new_window", {{"url", page("/weft/plain.html?via=click")}},
                                    kPatience, before))
        << key;
  }
  app->send({{"op", "windows"}});
  auto windows = app->wait_for_event("windows");
  ASSERT_TRUE(windows);
  EXPECT_EQ((*windows)["labels"], json({"main"}));
  app->send({{"op", "eval"}, {"script", "report({page: 'stayed', href: location.href})"}});
  auto stayed = site.wait_for_result([](const json& r) { return is_page(r, "stayed"); });
  ASSERT_TRUE(stayed);
  EXPECT_EQ((*stayed)["href"], page("/weft/nav.html"));
}

TEST_F(Framework, AWindowIsFramelessAndBlackFromItsFirstFrame) {
  // The page is slow to come, so what shows first is the window itself.
  Display display;
  constexpr std::uint32_t kDesktop = 0x808080;
  display.paint_desktop(kDesktop);
  auto app = start({"--open", page("/delay/4000/weft/picture.html")});
  auto window = display.wait_for_window(app->pid());
  ASSERT_TRUE(window);
  const auto area = display.geometry(*window);
  EXPECT_EQ(area.width, 800);
  EXPECT_EQ(area.height, 600);
  const auto shot = [&] { return display.pixels(area); };
  auto first = shot();
  display.save_screen(WEFT_E2E_ARTIFACTS "/first-frame.ppm");
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](auto pixel) { return pixel == 0; }))
      << "see " WEFT_E2E_ARTIFACTS "/first-frame.ppm";
  // Right around the window is the desktop, not a frame.
  const auto ring = display.pixels({area.x - 4, area.y - 4, area.width + 8, area.height + 8});
  const int ring_width = area.width + 8;
  for (int i : {ring_width + 1, 2 * ring_width - 2, (area.height + 6) * ring_width + 1}) {
    EXPECT_EQ(ring[static_cast<std::size_t>(i)], kDesktop) << i;
  }
  const auto extents = display.frame_extents(*window);
  if (extents) {
    EXPECT_EQ(*extents, std::vector<long>({0, 0, 0, 0}));
  }

  // Then the page: its white square in the middle of the black window.
  ASSERT_TRUE(app->wait_for_event("page_load", {{"kind", "finished"}}));
  const auto later = display.wait_for_pixels(
      area, [](const std::vector<std::uint32_t>& now) { return now[300 * 800 + 400] == 0xFFFFFF; });
  ASSERT_TRUE(later) << "the page's square never showed";
  display.save_screen(WEFT_E2E_ARTIFACTS "/with-page.ppm");
  EXPECT_EQ((*later)[10 * 800 + 10], 0u);
  EXPECT_EQ((*later)[599 * 800 + 799], 0u);
}

TEST_F(Framework, TheDragRegionMovesTheWindowAndADoubleClickMaximizes) {
  auto app = start({"--open", page("/weft/drag.html")});
  ASSERT_TRUE(site.wait_for_result([](const json& r) { return is_page(r, "drag"); }));
  Display display;
  auto window = display.wait_for_window(app->pid());
  ASSERT_TRUE(window);
  const auto before = display.geometry(*window);
  const int x = before.x + 100;
  const int y = before.y + 30;
  // The move starts once the page's request has come through and the window
  // manager has taken the pointer; until then the pointer would move alone.
  ASSERT_TRUE(display.wait_for_pointer_grab(*window, [&] {
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}),
              0);
  })) << "the window manager never started a move";
  run({"xdotool", "mousemove", std::to_string(x + 150), std::to_string(y + 100)});
  EXPECT_TRUE(display.wait_for_state(
      *window, [&](const Display::State& now) { return now.geometry.x >= before.x + 100; }));
  run({"xdotool", "mouseup", "1"});
  const auto moved = display.geometry(*window);
  EXPECT_GE(moved.y, before.y + 50);

  // A press on the button inside the region clicks it and moves nothing.
  ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(moved.x + 430),
                 std::to_string(moved.y + 30), "click", "1"}),
            0);
  EXPECT_TRUE(site.wait_for_result([](const json& r) { return r.value("clicked", false); }));
  EXPECT_EQ(display.geometry(*window).x, moved.x);

  ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(moved.x + 100),
                 std::to_string(moved.y + 30), "click", "--repeat", "2", "--delay", "80", "1"}),
            0);
  ASSERT_TRUE(display.wait_for_state(*window, [](const Display::State& now) {
    return now.maximized;
  })) << "a double click on the region didn't maximize";
  const auto answer = app->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["maximized"], true) << *answer;
}

}  // namespace
}  // namespace weft::e2e
