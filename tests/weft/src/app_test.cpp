#include "weft/app.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "harness.hpp"

namespace weft::test {

// Outside the anonymous namespace so that its readable name is plain.
struct Unmanaged {};

namespace {

class Recorder : public Plugin {
 public:
  Recorder(std::string name, std::vector<std::string>& log, bool fail = false)
      : name_(std::move(name)), log_(log), fail_(fail) {}
  std::string_view name() const override { return name_; }
  base::Result<void> initialize(App&) override {
    log_.push_back("init " + name_);
    if (fail_) return base::unexpected(name_ + " broke");
    return {};
  }
  void window_created(Window& window) override { log_.push_back("created " + window.label()); }
  void window_event(Window& window, const WindowEvent& event) override {
    if (std::holds_alternative<Destroyed>(event))
      log_.push_back("plugin destroyed " + window.label());
  }
  void run_event(App&, const RunEvent& event) override {
    if (std::holds_alternative<RunReady>(event)) log_.push_back("plugin ready");
    if (std::holds_alternative<RunExit>(event)) log_.push_back("plugin exit");
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool fail_;
};

class Other : public Plugin {
 public:
  std::string_view name() const override { return "other"; }
  base::Result<void> initialize(App&) override { return {}; }
};

TEST(BuilderTest, InitialisesPluginsInOrderAndStopsAtTheFirstError) {
  std::vector<std::string> log;
  Harness h;
  auto builder = h.builder();
  builder.plugin(std::make_unique<Recorder>("a", log));
  builder.plugin(std::make_unique<Recorder>("b", log, true));
  builder.plugin(std::make_unique<Recorder>("c", log, true));
  auto built = std::move(builder).build(test_context());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "b broke");
  EXPECT_EQ(log, (std::vector<std::string>{"init a", "init b"}));
}

TEST(BuilderTest, FindsPluginsByType) {
  std::vector<std::string> log;
  Harness h;
  auto builder = h.builder();
  builder.plugin(std::make_unique<Recorder>("a", log));
  h.start(std::move(builder));
  EXPECT_NE(h.app->plugin<Recorder>(), nullptr);
  EXPECT_EQ(h.app->plugin<Other>(), nullptr);
  EXPECT_EQ(h.app->args(), std::vector<std::string>{"/usr/bin/test-app"});
}

TEST(AppTest, ReportsReadyBeforeSetupAndExitOnceWhenTheLastWindowGoes) {
  std::vector<std::string> log;
  Harness h;
  auto builder = h.builder();
  builder.plugin(std::make_unique<Recorder>("a", log));
  builder.setup([&](App& app) -> base::Result<void> {
    log.push_back("setup");
    EXPECT_TRUE(app.on_ui_thread());
    return {};
  });
  builder.on_window_event([&](Window& window, const WindowEvent& event) {
    if (std::holds_alternative<Destroyed>(event)) log.push_back("app destroyed " + window.label());
  });
  h.start(std::move(builder));
  ASSERT_EQ(h.run_events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RunReady>(h.run_events[0]));

  h.open("main");
  h.open("second");
  EXPECT_TRUE(h.backend->request_close("second"));
  h.backend->run_until_idle();
  EXPECT_FALSE(h.backend->exit_code());
  EXPECT_TRUE(h.backend->request_close("main"));
  h.backend->run_until_idle();
  h.backend->run_until_idle();

  EXPECT_EQ(h.backend->exit_code(), 0);
  ASSERT_EQ(h.run_events.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<RunExitRequested>(h.run_events[1]));
  EXPECT_EQ(std::get<RunExitRequested>(h.run_events[1]).code, 0);
  ASSERT_TRUE(std::holds_alternative<RunExit>(h.run_events[2]));
  EXPECT_EQ(std::get<RunExit>(h.run_events[2]).code, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"init a", "plugin ready", "setup", "created main",
                                           "created second", "plugin destroyed second",
                                           "app destroyed second", "plugin destroyed main",
                                           "app destroyed main", "plugin exit"}));
  EXPECT_TRUE(h.app->windows().empty());
}

TEST(AppTest, CleanUpBeforeExitRunsThePluginsExitWorkOnce) {
  std::vector<std::string> log;
  Harness h;
  auto builder = h.builder();
  builder.plugin(std::make_unique<Recorder>("a", log));
  h.start(std::move(builder));
  h.open("main");

  h.app->cleanup_before_exit();
  h.app->cleanup_before_exit();
  EXPECT_EQ(log,
            (std::vector<std::string>{"init a", "plugin ready", "created main", "plugin exit"}));

  h.app->exit(0);
  h.backend->run_until_idle();
  // The loop's end no longer repeats the plug-ins' work, but the app still hears it.
  EXPECT_EQ(std::count(log.begin(), log.end(), "plugin exit"), 1);
  ASSERT_FALSE(h.run_events.empty());
  EXPECT_TRUE(std::holds_alternative<RunExit>(h.run_events.back()));
}

TEST(AppTest, ExitsWithTheCodeAskedForFromAnyThread) {
  Harness h;
  h.start(h.builder());
  h.open("main");
  std::thread([&] { h.app->exit(7); }).join();
  h.backend->run_until_idle();
  EXPECT_EQ(h.backend->exit_code(), 7);
  ASSERT_EQ(h.run_events.size(), 3u);
  EXPECT_EQ(std::get<RunExit>(h.run_events[2]).code, 7);
  // The loop is gone: nothing more is taken, and time runs on without it.
  EXPECT_FALSE(h.backend->post([] {}));
  bool fired = false;
  h.backend->post_after(std::chrono::seconds(1), [&] { fired = true; });
  h.backend->advance(std::chrono::seconds(2));
  EXPECT_FALSE(fired);
}

TEST(AppTest, RunDrivesTheHeadlessLoopToTheEnd) {
  auto backend = std::make_shared<headless::HeadlessBackend>();
  Builder builder(backend, {});
  builder.setup([](App& app) -> base::Result<void> {
    spawn(app, [](App app) -> Task<> {
      co_await sleep(app, std::chrono::hours(6));
      app.exit(4);
    }(app));
    return {};
  });
  auto built = std::move(builder).build(test_context());
  ASSERT_TRUE(built);
  std::vector<RunEvent> events;
  EXPECT_EQ(built->run([&](App&, const RunEvent& event) { events.push_back(event); }), 4);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<RunExit>(events[2]).code, 4);
}

TEST(AppDeathTest, SetupErrorIsAFatalFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Harness h;
  auto builder = h.builder();
  builder.setup(
      [](App&) -> base::Result<void> { return base::unexpected(std::string("no window")); });
  EXPECT_EXIT(h.start(std::move(builder)), testing::ExitedWithCode(101),
              "^panicked at [^\n]+:[0-9]+:[0-9]+:\nFailed to setup app: no window\n$");
}

TEST(StateTest, HoldsOneValuePerTypeForEveryThread) {
  Harness h;
  h.start(h.builder());
  EXPECT_TRUE(h.app->manage<int>(5));
  EXPECT_FALSE(h.app->manage<int>(6));
  EXPECT_TRUE(h.app->manage<std::string>("text"));
  int seen = 0;
  std::thread([&] { seen = h.app->state<int>(); }).join();
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(h.app->state<std::string>(), "text");
}

TEST(StateDeathTest, StateBeforeManageIsAFatalFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Harness h;
  h.start(h.builder());
  EXPECT_EXIT(h.app->state<Unmanaged>(), testing::ExitedWithCode(101),
              "\nstate\\(\\) called before manage\\(\\) for weft::test::Unmanaged\n$");
}

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct PathCase {
  const char* xdg;
  const char* home;
  std::optional<std::string> log_dir;
  std::optional<std::string> config_dir;
};

class PathsTest : public testing::TestWithParam<PathCase> {};

TEST_P(PathsTest, FollowTheBaseDirectoryRules) {
  const auto& c = GetParam();
  Environment env;
  env.set("XDG_DATA_HOME", c.xdg);
  env.set("XDG_CONFIG_HOME", c.xdg);
  env.set("HOME", c.home);
  Harness h;
  h.start(h.builder());
  auto text = [](const std::optional<std::filesystem::path>& p) {
    return p ? std::optional<std::string>(p->string()) : std::nullopt;
  };
  EXPECT_EQ(text(h.app->log_dir()), c.log_dir);
  EXPECT_EQ(text(h.app->config_dir()), c.config_dir);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, PathsTest,
    testing::Values(PathCase{"/xdg", "/home/u", "/xdg/app.test.weft/logs", "/xdg/app.test.weft"},
                    PathCase{nullptr, "/home/u", "/home/u/.local/share/app.test.weft/logs",
                             "/home/u/.config/app.test.weft"},
                    PathCase{"relative", "/home/u", "/home/u/.local/share/app.test.weft/logs",
                             "/home/u/.config/app.test.weft"},
                    PathCase{"", "/home/u", "/home/u/.local/share/app.test.weft/logs",
                             "/home/u/.config/app.test.weft"},
                    PathCase{nullptr, nullptr, std::nullopt, std::nullopt},
                    PathCase{nullptr, "relative", std::nullopt, std::nullopt}));

std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             out.data())) {
    throw std::runtime_error("brotli failed");
  }
  out.resize(size);
  return out;
}

TEST(ContextTest, DecompressesAssetsPerRequestWithTheirType) {
  const std::string page(5000, 'x');
  const auto stored = compress(page);
  const auto truncated = std::vector<std::uint8_t>(stored.begin(), stored.end() - 3);
  const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};
  Context context;
  context.assets = {{"/index.html", stored},
                    {"/app.js", stored},
                    {"/data", stored},
                    {"/truncated.html", truncated},
                    {"/garbage.css", garbage}};
  auto asset = context.asset("/index.html");
  ASSERT_TRUE(asset);
  EXPECT_EQ(std::string(asset->bytes.begin(), asset->bytes.end()), page);
  EXPECT_EQ(asset->mime_type, "text/html");
  EXPECT_EQ(context.asset("/app.js")->mime_type, "text/javascript");
  EXPECT_EQ(context.asset("/data")->mime_type, "application/octet-stream");
  EXPECT_FALSE(context.asset("/favicon.ico"));
  EXPECT_FALSE(context.asset("/truncated.html"));
  EXPECT_FALSE(context.asset("/garbage.css"));
}

TEST(ContextTest, ComponentsByName) {
  Context context;
  context.components["deep-link"] = {{"desktop", {{"schemes", {"halvorine"}}}}};
  ASSERT_NE(context.component("deep-link"), nullptr);
  EXPECT_EQ((*context.component("deep-link"))["desktop"]["schemes"][0], "halvorine");
  EXPECT_EQ(context.component("updater"), nullptr);
}

}  // namespace
}  // namespace weft::test
