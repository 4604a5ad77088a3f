/*
 * Drives the graceful close of a window on the headless backend's manual clock. A first close
 * request is refused and the window hidden; the sequence then runs pagehide, waits 600 ms,
 * replaces the page with about:blank, and destroys the window once a load of exactly about:blank
 * finishes, or three seconds after the blank script. A second request closes the window at once,
 * and a sequence for a window that is not there ends without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "windows/close.hpp"

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::ShellTest;
using weft::PageLoadEvent;
using weft::WindowOp;

// Tests compare a window's scripts against these strings exactly.
const std::string kPageHide =
    "window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }))";
const std::string kBlank = "location.replace('about:blank')";

class GracefulClose : public ShellTest {
 protected:
  // A second window keeps the app running when "main" is gone.
  GracefulClose() {
    open_window("main", "https://site.test/dashboard");
    open_window("window-2", "https://site.test/p/1");
  }
  weft::headless::WindowRecord& main() { return backend().window("main"); }
  // A window is open until the backend marks it destroyed.
  bool open() { return !main().destroyed; }
};

TEST_F(GracefulClose, HidesThenPageHideThenBlankThenDestroysWhenBlankHasLoaded) {
  // Refusing the first request keeps the window alive while it is hidden and its page is told it
  // is going away.
  EXPECT_FALSE(backend().request_close("main")) << "the first close request must be refused";
  EXPECT_FALSE(main().state.visible);
  EXPECT_EQ(main().ops, std::vector<WindowOp>{WindowOp::Hide});
  EXPECT_TRUE(desktop().closing.contains("main"));

  backend().run_until_idle();
  EXPECT_EQ(main().scripts, std::vector<std::string>{kPageHide});
  // 599 ms, then 1 ms: the blank script comes exactly 600 ms after pagehide.
  backend().advance(599ms);
  EXPECT_EQ(main().scripts, std::vector<std::string>{kPageHide});
  backend().advance(1ms);
  EXPECT_EQ(main().scripts, (std::vector<std::string>{kPageHide, kBlank}));
  EXPECT_TRUE(open());

  // A started load of about:blank does not end the close.
  backend().page_load("main", PageLoadEvent::Started, "about:blank");
  backend().run_until_idle();
  EXPECT_TRUE(open()) << "only a finished load counts";
  backend().page_load("main", PageLoadEvent::Finished, "about:blank");
  backend().run_until_idle();
  EXPECT_FALSE(open());

  // The sequence's own late destroy finds no window.
  backend().advance(3s);
  EXPECT_EQ(backend().labels(), std::vector<std::string>{"window-2"});
  // The other window gets no operation from this close.
  EXPECT_TRUE(backend().window("window-2").ops.empty());
}

TEST_F(GracefulClose, DestroysThreeSecondsAfterTheBlankScriptWhenThePageStalls) {
  ASSERT_FALSE(backend().request_close("main"));
  backend().advance(600ms);
  ASSERT_EQ(main().scripts.size(), 2u);
  // A finished load of about:blank with a fragment does not count as the blank page, so only the
  // three-second limit destroys the window.
  backend().page_load("main", PageLoadEvent::Finished, "about:blank#x");
  backend().advance(3s - 1ns);
  EXPECT_TRUE(open());
  backend().advance(1ns);
  EXPECT_FALSE(open());
}

TEST_F(GracefulClose, SecondRequestClosesAtOnce) {
  ASSERT_FALSE(backend().request_close("main"));
  EXPECT_TRUE(backend().request_close("main"));
  EXPECT_FALSE(open());
  backend().advance(4s);  // the sequence ends without a window to act on
}

TEST_F(GracefulClose, SequenceForAGoneWindowEndsWithoutWaiting) {
  // Nothing advances the clock: a wait here would never end.
  run(run_close_sequence(weft::Window(app(), "ghost")));
  EXPECT_EQ(backend().labels(), (std::vector<std::string>{"main", "window-2"}));
}

// A finished blank load with no close in progress leaves the window open.
TEST_F(GracefulClose, BlankPageWithoutACloseKeepsTheWindow) {
  backend().page_load("main", PageLoadEvent::Finished, "about:blank");
  backend().run_until_idle();
  EXPECT_TRUE(open());
  EXPECT_FALSE(desktop().closing.contains("main"));
}

TEST_F(GracefulClose, WindowThatIsNotThereClosesAsUsual) {
  weft::Window ghost(app(), "ghost");
  // For a window the backend doesn't have, the call returns true both times and still records the
  // label in closing.
  EXPECT_TRUE(close_window_gracefully(ghost));
  EXPECT_TRUE(desktop().closing.contains("ghost"));
  EXPECT_TRUE(close_window_gracefully(ghost));
}

TEST_F(GracefulClose, OtherWindowEventsDoNothing) {
  weft::Window window(app(), "main");
  // Focus and resize events neither hide the window nor start a close.
  handle_window_event(window, weft::Focused{false});
  handle_window_event(window, weft::Resized{10, 10});
  backend().run_until_idle();
  EXPECT_TRUE(main().ops.empty());
  EXPECT_FALSE(desktop().closing.contains("main"));
}

}  // namespace
}  // namespace halvorine
