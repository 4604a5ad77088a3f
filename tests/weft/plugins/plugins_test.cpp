// The plug-ins in an app on the headless backend, with real files and real
// processes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "test_support/file_watch.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_folder.hpp"
#include "weft/app.hpp"
#include "weft/headless/headless.hpp"
#include "weft/plugins/deep_link.hpp"
#include "weft/plugins/opener.hpp"
#include "weft/plugins/single_instance.hpp"
#include "weft/plugins/window_state.hpp"

// Passed to posix_spawn so that the peer inherits the environment, including the XDG_RUNTIME_DIR
// that run_peer sets just before.
extern char** environ;

namespace weft::plugins {
namespace {

using nlohmann::json;
using test_support::TempFolder;

// The deep-link settings go under components["deep-link"] only when given, so the default gives a
// plug-in with no schemes. Authority starts from empty manifests.
Context context_with(json deep_link = nullptr) {
  Context context;
  context.product_name = "Test";
  context.version_text = "0.1.0";
  context.identifier = "app.test.plugins";
  if (!deep_link.is_null()) context.components["deep-link"] = std::move(deep_link);
  context.authority = std::make_shared<Authority>(Manifests{});
  return context;
}

// Wraps the list in the desktop.schemes shape the deep-link plug-in reads, as its error text
// "desktop.schemes must be a list of texts" shows.
json schemes(json list) {
  return {{"desktop", {{"schemes", std::move(list)}}}};
}

// A headless app with the given plug-ins, started on the test thread.
struct TestApp {
  // Shared with the builder so that tests can reach into the backend's windows, events and exit
  // code.
  std::shared_ptr<headless::HeadlessBackend> backend =
      std::make_shared<headless::HeadlessBackend>();
  // Empty until `build` succeeds.
  std::optional<App> app;

  base::Result<void> build(std::vector<std::unique_ptr<Plugin>> plugins,
                           std::vector<std::string> args = {"/usr/bin/test-app"},
                           Context context = context_with(), SetupCallback setup = {}) {
    // `args` stands in for the process's command line, which deep links and hand-overs read.
    Builder builder(backend, std::move(args));
    for (auto& plugin : plugins) builder.plugin(std::move(plugin));
    if (setup) builder.setup(std::move(setup));
    auto built = std::move(builder).build(std::move(context));
    // A failed build returns the builder's error text unchanged, and `app` stays empty.
    if (!built) return base::unexpected(built.error());
    app.emplace(*built);
    return {};
  }
  void start() {
    // Needs a successful `build` first, since it dereferences `app`. Run events are ignored.
    backend->start(*app, [](App&, const RunEvent&) {});
  }
};

std::vector<std::unique_ptr<Plugin>> one(std::unique_ptr<Plugin> plugin) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::move(plugin));
  return plugins;
}

TEST(DeepLink, StartUrlsAreTheOnlyArgumentWhenItIsALinkOfAConfiguredScheme) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"/app", "halvorine://open?path=/p"}, {"halvorine://open?path=/p"}},
      {{"/app", "HALVORINE://open"}, {"halvorine://open"}},
      {{"/app", "other://open"}, {}},
      {{"/app", "not a link"}, {}},
      {{"/app"}, {}},
      {{"/app", "halvorine://a", "halvorine://b"}, {}},
  };
  for (const auto& [args, expected] : cases) {
    TestApp test;
    ASSERT_TRUE(test.build(one(deep_link()), args, context_with(schemes({"halvorine", "more"}))));
    // The outer result carries failures and the inner optional carries whether a link was found.
    auto urls = test.app->plugin<DeepLink>()->start_urls();
    ASSERT_TRUE(urls);
    std::vector<std::string> got;
    if (*urls) {
      for (const auto& url : **urls) got.push_back(url.href());
    }
    EXPECT_EQ(got, expected) << args.back();
    // With no match the optional is empty rather than holding an empty list.
    EXPECT_EQ(urls->has_value(), !expected.empty());
  }
}

TEST(DeepLink, TakesItsSchemesFromTheSettings) {
  TestApp one_text;
  // A single text is taken as a one-scheme list.
  ASSERT_TRUE(one_text.build(one(deep_link()), {"/app", "x://y"}, context_with(schemes("x"))));
  EXPECT_TRUE(one_text.app->plugin<DeepLink>()->start_urls().value());
  TestApp none;
  // Without deep-link settings no scheme is configured, so the same link is not a start URL.
  ASSERT_TRUE(none.build(one(deep_link()), {"/app", "x://y"}));
  EXPECT_FALSE(none.app->plugin<DeepLink>()->start_urls().value());
  TestApp malformed;
  // One non-text entry fails the whole build.
  auto built = malformed.build(one(deep_link()), {"/app"}, context_with(schemes({"x", 1})));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "deep-link: desktop.schemes must be a list of texts");
}

TEST(DeepLink, RegistersTheRunningProgramForTheScheme) {
  TempFolder temp;
  // Both XDG folders point into the temporary folder so that registration writes nothing of the
  // user's.
  setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
  std::filesystem::create_directories(temp.path() / "config");
  std::ofstream(temp.path() / "config/mimeapps.list") << "[Default Applications]\na=b;\n";
  TestApp test;
  ASSERT_TRUE(test.build(one(deep_link()), {"/app"}, context_with(schemes({"halvorine"}))));
  auto* links = test.app->plugin<DeepLink>();
  // The scheme is given in mixed case but written in lower case. The entry's file is named after
  // the identifier and the scheme, and Exec quotes the running executable's path with %u.
  ASSERT_TRUE(links->register_scheme("Halvorine"));
  const auto program = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(
      test_support::read_file(temp.path() / "data/applications/app.test.plugins-halvorine.desktop"),
      "[Desktop Entry]\nType=Application\nName=Test\nExec=\"" + program +
          "\" %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/halvorine;\n");
  // The existing line of the list is kept, and the scheme's default is added after it.
  EXPECT_EQ(test_support::read_file(temp.path() / "config/mimeapps.list"),
            "[Default Applications]\na=b;\n"
            "x-scheme-handler/halvorine=app.test.plugins-halvorine.desktop;\n");

  EXPECT_EQ(links->register_scheme("not a scheme").error(), "not a URL scheme: not a scheme");
  // A scheme must begin with a letter, so "1abc" is refused.
  EXPECT_FALSE(links->register_scheme("1abc"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  // With neither XDG_DATA_HOME nor HOME set there is no data folder to write into, so registration
  // fails.
  EXPECT_FALSE(links->register_scheme("halvorine"));
}

class WindowState : public ::testing::Test {
 protected:
  // The state file then lies under this folder, in a subfolder named after the identifier.
  void SetUp() override { setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1); }
  std::filesystem::path file() const { return temp.path() / "app.test.plugins/.window-state.json"; }
  void save(const json& state) {
    std::filesystem::create_directories(file().parent_path());
    test_support::write_file(file(), state.dump());
  }
  // Builds the app with the given kinds of state, starts it, and opens "main". The returned record
  // lives in the backend, so `test` must outlive it. EXPECT is used rather than ASSERT because the
  // function returns a value.
  headless::WindowRecord& open(TestApp& test, std::uint32_t flags) {
    EXPECT_TRUE(test.build(one(window_state(flags))));
    test.start();
    auto window = test.app->window_builder("main", "https://site.example/").build();
    EXPECT_TRUE(window);
    return test.backend->window("main");
  }
  TempFolder temp;
};

TEST_F(WindowState, RestoresTheKindsOfStateItWasGiven) {
  save({{"main", {{"width", 700}, {"height", 500}, {"x", 30}, {"y", 40}, {"maximized", true}}}});
  struct Case {
    std::uint32_t flags;
    Size size;
    std::pair<int, int> position;
    bool maximized;
  };
  // Kinds left out of the flags keep the headless defaults: 800 by 600 at 0,0, not maximized.
  const Case cases[] = {
      {kSize | kPosition | kMaximized, {700, 500}, {30, 40}, true},
      {kSize, {700, 500}, {0, 0}, false},
      {kPosition | kMaximized, {800, 600}, {30, 40}, true},
  };
  for (const auto& c : cases) {
    TestApp test;
    auto& record = open(test, c.flags);
    EXPECT_EQ(record.state.inner_size.width, c.size.width) << c.flags;
    EXPECT_EQ(record.state.inner_size.height, c.size.height) << c.flags;
    EXPECT_EQ(std::pair(record.state.x, record.state.y), c.position) << c.flags;
    EXPECT_EQ(record.state.maximized, c.maximized) << c.flags;
  }
}

TEST_F(WindowState, ADamagedFileRestoresNothing) {
  // Text that is not JSON, JSON that is not an object, and a window whose width has the wrong
  // type. The checks cover only width and maximized, which must stay at their defaults.
  for (const std::string text : {"{not json", "[1, 2]", R"({"main": {"width": "wide", "x": 1}})"}) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << text;
    TestApp test;
    auto& record = open(test, kSize | kPosition | kMaximized);
    EXPECT_EQ(record.state.inner_size.width, 800) << text;
    EXPECT_FALSE(record.state.maximized) << text;
  }
}

TEST_F(WindowState, SavesTheGeometryWhenAWindowIsAskedToClose) {
  // An entry for another window, which the save must keep.
  save({{"other", {{"width", 1}}}});
  TestApp test;
  auto& record = open(test, kSize | kPosition | kMaximized);
  ASSERT_TRUE(test.backend->set_geometry("main", std::pair{5, 6}, Size{640, 480}));
  ASSERT_TRUE(test.backend->request_close("main"));
  // Runs the close request through, and the save with it, before the file is read.
  test.backend->run_until_idle();
  EXPECT_EQ(
      json::parse(test_support::read_file(file())),
      json({{"other", {{"width", 1}}},
            {"main",
             {{"width", 640.0}, {"height", 480.0}, {"x", 5}, {"y", 6}, {"maximized", false}}}}));
  // Marks the record as used; its fields are not read here.
  static_cast<void>(record);
}

// An app that ends with its windows open (asked to exit, or by a signal) keeps
// each window's last geometry, a move and resize that never settled included.
TEST_F(WindowState, SavesTheGeometryOfTheWindowsOpenWhenTheAppExits) {
  TestApp test;
  open(test, kSize | kPosition | kMaximized);
  ASSERT_TRUE(test.app->window_builder("second", "https://site.example/").build());
  // A move and a resize reported without any later settling.
  test.backend->report_event("main", Moved{5, 6});
  test.backend->report_event("main", Resized{640, 480});
  // The code given to exit reaches the backend unchanged, and the exit saves every window still
  // open.
  test.app->exit(143);
  test.backend->run_until_idle();
  EXPECT_EQ(test.backend->exit_code(), 143);
  EXPECT_EQ(
      json::parse(test_support::read_file(file()), nullptr, false),
      json({{"main",
             {{"width", 640.0}, {"height", 480.0}, {"x", 5}, {"y", 6}, {"maximized", false}}},
            {"second",
             {{"width", 800.0}, {"height", 600.0}, {"x", 0}, {"y", 0}, {"maximized", false}}}}));
}

TEST(Opener, HandsTheUrlToXdgOpenOnThePath) {
  TempFolder temp;
  const auto out = temp.path() / "opened";
  {
    std::ofstream script(temp.path() / "xdg-open");
    // The script writes its arguments to a temporary name and then renames it, so `wait_for_file`
    // never reads a half-written file.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << out.string() << ".tmp\" && /bin/mv \""
           << out.string() << ".tmp\" \"" << out.string() << "\"\n";
  }
  chmod((temp.path() / "xdg-open").c_str(), 0755);
  const std::string saved_path = std::getenv("PATH");
  // Only the temporary folder is on PATH, so the fake xdg-open is the one found.
  setenv("PATH", temp.path().c_str(), 1);
  auto opener_plugin = opener();
  EXPECT_TRUE(opener_plugin->open_url("https://example.com/a b?c=$d"));
  ASSERT_TRUE(test_support::wait_for_file(out));
  // The URL arrives as one argument with its space and `$d` untouched, so no shell expanded it.
  EXPECT_EQ(test_support::read_file(out), "https://example.com/a b?c=$d\n");
  // An argument that starts with "--" is refused with EINVAL rather than passed on, where it could
  // be read as an option.
  EXPECT_EQ(opener_plugin->open_url("--help").error(), "Invalid argument (os error 22)");
  setenv("PATH", (temp.path() / "none").c_str(), 1);
  // With xdg-open absent from PATH, the spawn error comes back as ENOENT.
  EXPECT_EQ(opener_plugin->open_url("https://example.com").error(),
            "No such file or directory (os error 2)");
  setenv("PATH", saved_path.c_str(), 1);
}

// The peer program builds an app with the single-instance plug-in too.
int run_peer(const std::filesystem::path& runtime, const std::vector<std::string>& args) {
  // Returns -1 when the spawn fails or the peer does not exit normally. Otherwise it returns the
  // peer's code: 4 when its build failed, 3 when its build returned because it was the first
  // launch, and 0 when it handed over.
  std::vector<std::string> argv{WEFT_SINGLE_INSTANCE_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // Set in this process so that `environ` carries it to the peer.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  pid_t pid = -1;
  if (posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, ALaterLaunchHandsOverAfterSetupAndEndsWithZero) {
  TempFolder temp;
  // Keeps the runtime folder, and with it the socket, to this user.
  chmod(temp.path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
  std::vector<std::string> order;
  TestApp test;
  ASSERT_TRUE(
      test.build(one(single_instance([&](App&, std::vector<std::string> args, std::string cwd) {
                   order.push_back("second: " + args.back() + " in " + cwd);
                 })),
                 {"/usr/bin/test-app"}, context_with(), [&](App&) -> base::Result<void> {
                   order.push_back("setup");
                   return {};
                 }));
  // Handed over before the loop runs: heard only once setup is done.
  EXPECT_EQ(run_peer(temp.path(), {"early"}), 0);
  test.start();
  // A launch ends with 0 once the instance has its hand-over queued for the UI thread.
  EXPECT_EQ(run_peer(temp.path(), {"later"}), 0);
  // Runs the queued hand-overs on the loop, where the callback records them.
  test.backend->run_until_idle();
  const std::string cwd = std::filesystem::current_path().string();
  // The working folder handed over is the peer's, which it inherits from this process.
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "second: early in " + cwd,
                                             "second: later in " + cwd}));
}

// An exit that didn't happen (an installer that couldn't start, say): while the
// app is cleaned up a launch is an instance of its own; once the clean-up is
// undone, launches hand over again, and the real exit cleans up once more.
TEST(SingleInstance, ListensAgainWhenTheCleanUpBeforeExitIsUndone) {
  TempFolder temp;
  chmod(temp.path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
  std::vector<std::string> heard;
  TestApp test;
  ASSERT_TRUE(test.build(one(single_instance(
      [&](App&, std::vector<std::string> args, std::string) { heard.push_back(args.back()); }))));
  test.start();

  // While cleaned up nothing listens, so the peer becomes an instance of its own and ends with 3.
  test.app->cleanup_before_exit();
  EXPECT_EQ(run_peer(temp.path(), {"while cleaned up"}), 3);
  test.app->undo_cleanup_before_exit();
  // A second undo must do no harm: the next launch is heard exactly once.
  test.app->undo_cleanup_before_exit();
  EXPECT_EQ(run_peer(temp.path(), {"after the undo"}), 0);
  test.backend->run_until_idle();
  EXPECT_EQ(heard, std::vector<std::string>{"after the undo"});

  test.app->exit(0);
  test.backend->run_until_idle();
  // The socket file is named after the identifier, under XDG_RUNTIME_DIR, and the real exit
  // removes it.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "app.test.plugins.sock"));
  // Once the loop has ended there is nothing to undo.
  test.app->undo_cleanup_before_exit();
  // After the loop has ended, an undo must not bring the socket back.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "app.test.plugins.sock"));
}

}  // namespace
}  // namespace weft::plugins
