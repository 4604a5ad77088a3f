/*
 * Tests windows through the harness's recording backend: builder settings, label lookup,
 * operations and state reads, closing and destroying, events, and webview and page callbacks.
 * Calls on the UI thread, which is the test thread, take effect at once. Calls from other threads
 * are posted and run only when the backend runs to idle, while reads from other threads fail.
 * Closing goes through the on_window_event callback, which the fixture uses to record close
 * requests and, when `refuse_close` is set, to prevent them. A separate check covers user
 * activation.
 */
#include "weft/window.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"

namespace weft::test {
namespace {

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    auto builder = h.builder();
    // Records each close request by window label; setting `refuse_close` makes the callback keep
    // the window.
    builder.on_window_event([this](Window& window, const WindowEvent& event) {
      if (std::holds_alternative<CloseRequested>(event)) {
        closes.push_back(window.label());
        if (refuse_close) std::get<CloseRequested>(event).prevent_close();
      }
    });
    h.start(std::move(builder));
  }

  // Runs `work` on a thread that is not the UI thread.
  template <class F>
  auto elsewhere(F work) {
    // Starts as an error, so a result that was never assigned reads as "not run". The result type
    // must be constructible from base::unexpected.
    decltype(work()) result{base::unexpected(std::string("not run"))};
    // Joining before returning keeps `result` and `work`, captured by reference, alive for the
    // thread's whole run.
    std::thread([&] { result = work(); }).join();
    return result;
  }

  Harness h;
  bool refuse_close = false;
  std::vector<std::string> closes;
};

TEST_F(WindowTest, BuilderHandsEverySettingToTheBackend) {
  auto window = h.app->window_builder("main", asset_url("index.html"))
                    .title("Halvorine")
                    .inner_size({1440, 900})
                    .min_inner_size({960, 600})
                    .center()
                    .theme(Theme::Dark)
                    .background_color({0, 0, 0, 255})
                    .webview_background_color({1, 2, 3, 4})
                    .decorations(false)
                    .drag_drop_handler(false)
                    .initialization_script("first")
                    .initialization_script("second")
                    .build();
  ASSERT_TRUE(window);
  const auto& record = h.backend->window("main");
  EXPECT_EQ(record.url, "weft://localhost/index.html");
  EXPECT_EQ(record.settings.title, "Halvorine");
  EXPECT_EQ(record.settings.inner_size.width, 1440);
  EXPECT_EQ(record.settings.min_inner_size->height, 600);
  EXPECT_TRUE(record.settings.centered);
  EXPECT_EQ(record.settings.theme, Theme::Dark);
  EXPECT_EQ(record.settings.background_color->a, 255);
  EXPECT_EQ(record.settings.webview_background_color->b, 3);
  EXPECT_FALSE(record.settings.decorations);
  EXPECT_FALSE(record.settings.drag_drop_handler);
  // Initialization scripts accumulate in the order they were given.
  EXPECT_EQ(record.settings.initialization_scripts, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(record.state.visible);
  EXPECT_EQ(window->app().context().identifier, "app.test.weft");
}

TEST(WindowIconTest, WindowsGetTheAppsDefaultIcon) {
  Harness h;
  Context context = test_context();
  // Four bytes for a 1 × 1 image. The builder sets no icon, so the context's default reaches the
  // backend.
  context.default_icon = Icon{std::vector<std::uint8_t>(4, 255), 1, 1};
  h.start(h.builder(), std::move(context));
  ASSERT_TRUE(h.app->window_builder("main", asset_url("index.html")).build());
  ASSERT_TRUE(h.backend->window("main").settings.icon);
  EXPECT_EQ(h.backend->window("main").settings.icon->width, 1u);
}

TEST_F(WindowTest, LabelsAreUniqueAndWindowsAreFoundByLabel) {
  h.open("main");
  h.open("window-2");
  auto again = h.app->window_builder("main", "https://site.example/").build();
  ASSERT_FALSE(again);
  // A second build with a label already in use fails with a message naming the label.
  EXPECT_EQ(again.error(), "a window labelled main exists already");
  std::vector<std::string> labels;
  for (const auto& window : h.app->windows()) labels.push_back(window.label());
  // The test does not rely on the order of windows(), so the labels are sorted first.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "window-2"}));
  EXPECT_TRUE(h.app->window("window-2"));
  EXPECT_FALSE(h.app->window("window-3"));
}

TEST_F(WindowTest, WindowsAreBuiltOnTheUiThreadOnly) {
  // Building off the UI thread fails outright rather than being posted.
  auto built = elsewhere([&] { return h.app->window_builder("main", "about:blank").build(); });
  EXPECT_FALSE(built);
  EXPECT_TRUE(h.app->windows().empty());
}

TEST_F(WindowTest, OperationsTakeEffectAtOnceOnTheUiThread) {
  auto window = h.open("main");
  // On the UI thread, each operation is recorded at once and the state reads reflect it
  // immediately.
  EXPECT_TRUE(window.minimize());
  EXPECT_TRUE(window.maximize());
  EXPECT_TRUE(window.hide());
  EXPECT_EQ(h.backend->window("main").ops,
            (std::vector<WindowOp>{WindowOp::Minimize, WindowOp::Maximize, WindowOp::Hide}));
  EXPECT_TRUE(*window.is_maximized());
  EXPECT_TRUE(*window.is_minimized());
  EXPECT_FALSE(*window.is_visible());
  EXPECT_TRUE(window.set_position(10, 20));
  EXPECT_TRUE(window.set_inner_size({300, 200}));
  EXPECT_EQ(*window.position(), (std::pair{10, 20}));
  EXPECT_EQ(window.inner_size()->width, 300);
}

TEST_F(WindowTest, OperationsFromOtherThreadsArePosted) {
  auto window = h.open("main");
  // Posted operations report success when posted; nothing reaches the backend until its queue
  // runs.
  EXPECT_TRUE(elsewhere([&] { return window.maximize(); }));
  EXPECT_TRUE(elsewhere([&] { return window.eval("posted()"); }));
  EXPECT_TRUE(h.backend->window("main").ops.empty());
  EXPECT_TRUE(h.backend->window("main").scripts.empty());
  h.backend->run_until_idle();
  EXPECT_EQ(h.backend->window("main").ops, std::vector<WindowOp>{WindowOp::Maximize});
  EXPECT_EQ(h.backend->window("main").scripts, std::vector<std::string>{"posted()"});
  // State reads answer on the UI thread only.
  auto read = elsewhere([&] { return window.is_maximized(); });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kFailedToReceive);
}

TEST_F(WindowTest, CloseIsAlwaysPostedAndGoesThroughTheCallback) {
  auto window = h.open("main");
  h.open("other");
  // Even on the UI thread, close is posted, so the callback hasn't run yet.
  EXPECT_TRUE(window.close());
  EXPECT_TRUE(closes.empty());
  h.backend->run_until_idle();
  EXPECT_EQ(closes, std::vector<std::string>{"main"});
  EXPECT_TRUE(h.backend->window("main").destroyed);
  EXPECT_FALSE(window.exists());
}

TEST_F(WindowTest, CloseRefusedByTheCallbackLeavesTheWindow) {
  auto window = h.open("main");
  refuse_close = true;
  // The callback refuses both the platform's close request and the posted close, so it sees main
  // twice and the app keeps running.
  EXPECT_FALSE(h.backend->request_close("main"));
  EXPECT_TRUE(window.close());
  h.backend->run_until_idle();
  EXPECT_EQ(closes, (std::vector<std::string>{"main", "main"}));
  EXPECT_TRUE(window.exists());
  EXPECT_FALSE(h.backend->exit_code());
}

TEST_F(WindowTest, DestroyIsPostedAndSkipsTheCloseRequest) {
  auto window = h.open("main");
  // Destroy is posted too. The window exists until the queue runs, the close callback is skipped,
  // and afterwards the exit code is 0.
  EXPECT_TRUE(window.destroy());
  EXPECT_TRUE(window.exists());
  h.backend->run_until_idle();
  EXPECT_TRUE(closes.empty());
  EXPECT_FALSE(window.exists());
  EXPECT_EQ(h.backend->exit_code(), 0);
}

TEST_F(WindowTest, GoneWindowsFailAndLateWorkDoesNothing) {
  auto window = h.open("main");
  h.open("other");
  // Posted while the window exists, run after it is gone.
  EXPECT_TRUE(window.destroy());
  // The second destroy is also accepted because the window still exists when it is posted, yet
  // only one Destroy reaches the backend.
  EXPECT_TRUE(window.destroy());
  // These posts succeed too, but by the time they run the window is gone and they do nothing.
  EXPECT_TRUE(elsewhere([&] { return window.minimize(); }));
  EXPECT_TRUE(elsewhere([&] { return window.eval("late()"); }));
  h.backend->run_until_idle();
  EXPECT_EQ(h.backend->window("main").ops, std::vector<WindowOp>{WindowOp::Destroy});
  EXPECT_TRUE(h.backend->window("main").scripts.empty());

  // Once the window is gone, commands fail with kFailedToSend and reads with kFailedToReceive, on
  // or off the UI thread.
  EXPECT_EQ(window.minimize().error(), kFailedToSend);
  EXPECT_EQ(window.close().error(), kFailedToSend);
  EXPECT_EQ(window.eval("x").error(), kFailedToSend);
  EXPECT_EQ(window.is_maximized().error(), kFailedToReceive);
  EXPECT_EQ(window.url().error(), kFailedToReceive);
  EXPECT_FALSE(window.with_webview([](PlatformWebview&) {}));
  EXPECT_EQ(elsewhere([&] { return window.eval("x"); }).error(), kFailedToSend);
}

TEST(WindowEventTest, PlatformEventsReachTheCallbackAndTheState) {
  std::vector<std::string> events;
  Harness other;
  auto builder = other.builder();
  builder.on_window_event([&](Window& window, const WindowEvent& event) {
    if (const auto* moved = std::get_if<Moved>(&event)) {
      events.push_back(window.label() + " moved " + std::to_string(moved->x));
    } else if (std::holds_alternative<Focused>(event)) {
      events.push_back(window.label() + " focus");
    }
  });
  other.start(std::move(builder));
  auto window = other.open("main");
  // Events are delivered at once, without running the queue. The callback records only moves and
  // focus, but Resized still updates the window's size.
  other.backend->report_event("main", Moved{40, 50});
  other.backend->report_event("main", Focused{true});
  other.backend->report_event("main", Resized{640, 480});
  EXPECT_EQ(events, (std::vector<std::string>{"main moved 40", "main focus"}));
  EXPECT_EQ(*window.position(), (std::pair{40, 50}));
  EXPECT_EQ(window.inner_size()->height, 480);
}

TEST_F(WindowTest, EvalReportsWhetherTheHandOverWorked) {
  auto window = h.open("main");
  EXPECT_TRUE(window.eval("one()"));
  EXPECT_EQ(h.backend->window("main").scripts, std::vector<std::string>{"one()"});
  // A failed eval in the backend comes back as false.
  h.backend->window("main").fail_eval = true;
  EXPECT_FALSE(window.eval("two()"));
}

TEST_F(WindowTest, UrlIsTheCurrentAddress) {
  auto window = h.open("main", "https://site.example/a");
  EXPECT_EQ(window.url()->href(), "https://site.example/a");
  h.backend->set_url("main", "https://site.example/b");
  EXPECT_EQ(window.url()->href(), "https://site.example/b");
  // An address that doesn't parse makes url() fail.
  h.backend->set_url("main", "::");
  EXPECT_FALSE(window.url());
}

TEST_F(WindowTest, WebviewCallbackRunsOnTheUiThread) {
  auto window = h.open("main");
  const auto ui = std::this_thread::get_id();
  // From another thread the callback is posted; it runs on the UI thread when the queue runs.
  EXPECT_TRUE(elsewhere([&] {
    return window.with_webview([ui](PlatformWebview& webview) {
      EXPECT_EQ(std::this_thread::get_id(), ui);
      webview.set_pinch_zoom_enabled(false);
    });
  }));
  EXPECT_TRUE(h.backend->window("main").webview_settings.empty());
  h.backend->run_until_idle();
  EXPECT_EQ(h.backend->window("main").webview_settings,
            (std::map<std::string, bool>{{"pinch_zoom", false}}));
}

TEST_F(WindowTest, FiltersAndPageLoadsReachTheirCallbacks) {
  std::vector<std::string> seen;
  auto built =
      h.app->window_builder("main", "https://site.example/")
          .on_navigation([&](const url::Url& target) {
            seen.push_back("navigate " + target.href());
            // Returning false blocks the navigation and leaves the backend's address unchanged.
            return target.host_text() == "site.example";
          })
          .on_new_window([&](const url::Url& requested) {
            seen.push_back("new " + requested.href());
            // Deny creates no window, so only main exists at the end.
            return NewWindowResponse::Deny;
          })
          .on_page_load([&](Window& window, const PageLoad& load) {
            seen.push_back(window.label() +
                           (load.event == PageLoadEvent::Finished ? " finished " : " started ") +
                           load.url.href());
          })
          .build();
  ASSERT_TRUE(built);
  EXPECT_TRUE(h.backend->navigate("main", "https://site.example/x"));
  EXPECT_EQ(h.backend->window("main").url, "https://site.example/x");
  // The filter is also consulted for the navigation it blocks, so `seen` records both addresses.
  EXPECT_FALSE(h.backend->navigate("main", "https://elsewhere.example/"));
  EXPECT_EQ(h.backend->window("main").url, "https://site.example/x");
  h.backend->request_new_window("main", "https://site.example/p/1");
  h.backend->page_load("main", PageLoadEvent::Finished, "about:blank");
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "navigate https://site.example/x", "navigate https://elsewhere.example/",
                      "new https://site.example/p/1", "main finished about:blank"}));
  EXPECT_EQ(h.app->windows().size(), 1u);
}

TEST_F(WindowTest, UserInputIsSpentOnceWithinItsLifetime) {
  using namespace std::chrono_literals;
  auto window = h.open("main");
  auto other = h.open("other");
  EXPECT_FALSE(window.take_user_activation()) << "no input yet";

  // Activation is kept per window, so input to main gives none to other.
  h.backend->user_input("main");
  EXPECT_FALSE(other.take_user_activation()) << "input in one window is its own";
  bool taken_elsewhere = true;
  // Taking off the UI thread fails without spending the input, so the take below still succeeds.
  std::thread([&] { taken_elsewhere = window.take_user_activation(); }).join();
  EXPECT_FALSE(taken_elsewhere) << "off the UI thread";
  // One millisecond short of the lifetime, the input is still fresh.
  h.backend->advance(kUserActivationLifetime - 1ms);
  EXPECT_TRUE(window.take_user_activation());
  EXPECT_FALSE(window.take_user_activation()) << "spent";

  h.backend->user_input("main");
  EXPECT_TRUE(window.take_user_activation()) << "the next input allows one again";

  h.backend->user_input("main");
  // At exactly the lifetime, the input has expired.
  h.backend->advance(kUserActivationLifetime);
  EXPECT_FALSE(window.take_user_activation()) << "too old";

  h.backend->user_input("main");
  // Input given before the window is destroyed can't be taken once the window is gone.
  EXPECT_TRUE(window.destroy());
  h.backend->run_until_idle();
  EXPECT_FALSE(window.take_user_activation()) << "gone";
}

// A backend's download budget and the app's action budget are apart: one input
// allows one of each.
TEST(UserActivationTest, OneInputAllowsOneActionAndOneDownload) {
  using namespace std::chrono_literals;
  // Times are passed in explicitly. An input at 10s can be spent from 10s up to, but not
  // including, 10s + kUserActivationLifetime.
  UserActivation activation;
  EXPECT_FALSE(activation.take_download(0s));
  activation.input(10s);
  EXPECT_FALSE(activation.take_download(9s)) << "before the input";
  EXPECT_TRUE(activation.take_download(10s));
  // The download is spent, but the action allowed by the same input is still available.
  EXPECT_FALSE(activation.take_download(10s));
  EXPECT_TRUE(activation.take_action(10s + kUserActivationLifetime - 1ns));
  // The action is spent now, whatever the time given.
  EXPECT_FALSE(activation.take_action(10s));
  activation.input(20s);
  // The new input's download is refused once its lifetime has passed, but its action taken at 20s
  // still succeeds.
  EXPECT_FALSE(activation.take_download(20s + kUserActivationLifetime));
  EXPECT_TRUE(activation.take_action(20s));
}

}  // namespace
}  // namespace weft::test
