#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "shell_app.hpp"
#include "weft/headless/headless.hpp"

namespace halvorine::test {
namespace {

using std::chrono::system_clock;
using ::testing::ElementsAre;

TEST(LogLine, SecondsTargetAndMessage) {
  EXPECT_EQ(log_line(system_clock::time_point(std::chrono::milliseconds(1'700'000'000'999)), "app",
                     "hello"),
            "1700000000 [app] hello\n");
  EXPECT_EQ(log_line(system_clock::time_point(), "app", "at the epoch"), "0 [app] at the epoch\n");
  EXPECT_EQ(log_line(system_clock::time_point(-std::chrono::hours(24)), "app", "before 1970"),
            "0 [app] before 1970\n");
  EXPECT_EQ(log_line(system_clock::time_point(std::chrono::seconds(5)), "app", "two\nlines"),
            "5 [app] two\\nlines\n");
}

TEST(WriteLogLine, CreatesTheFolderChainAndAppends) {
  TempFolder dir;
  const auto file = dir.path() / "a" / "b" / "logs" / "app.log";
  write_log_line(file, "app", "first");
  write_log_line(file, "app", "second");
  EXPECT_THAT(log_messages(file), ElementsAre("first", "second"));
  const auto lines = read_lines(file);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("[0-9]+ \\[app\\] first")));

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WriteLogLine, IgnoresEveryFailure) {
  TempFolder dir;
  std::ofstream(dir.path() / "plain-file") << "x";
  // A folder that can't be created, a path that is a folder, a device that is full.
  write_log_line(dir.path() / "plain-file" / "logs" / "app.log", "app", "lost");
  write_log_line(dir.path(), "app", "lost");
  write_log_line("/dev/full", "app", "lost");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "plain-file" / "logs"));
}

TEST(WriteLogLine, ReadOnlyFileLosesTheLine) {
  TempFolder dir;
  const auto file = dir.path() / "app.log";
  const auto write_around_read_only = [&] {
    write_log_line(file, "app", "kept");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    write_log_line(file, "app", "lost");
  };
  if (::geteuid() == 0) {
    // File permissions don't bind root: the writer gives root up first.
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
      write_around_read_only();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    write_around_read_only();
  }
  EXPECT_THAT(log_messages(file), ElementsAre("kept"));
}

// Writers that share nothing but the file: every line must arrive whole, and
// none may be lost, whether they are threads or processes.
TEST(WriteLogLine, LinesStayWholeWithConcurrentWriters) {
  TempFolder dir;
  const auto file = dir.path() / "logs" / "app.log";
  constexpr int kWriters = 4;
  constexpr int kLines = 200;
  const std::string filler(3000, 'x');
  const auto write_lines = [&](const std::string& who) {
    for (int i = 0; i < kLines; ++i) {
      write_log_line(file, "app", who + "-" + std::to_string(i) + "-" + filler);
    }
  };

  std::vector<pid_t> children;
  for (int p = 0; p < kWriters; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      write_lines("process" + std::to_string(p));
      ::_exit(0);
    }
    children.push_back(child);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back(write_lines, "thread" + std::to_string(t));
  }
  for (auto& thread : threads) thread.join();
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::regex whole("[0-9]+ \\[app\\] ((thread|process)[0-9]+-[0-9]+)-" + filler);
  std::set<std::string> seen;
  for (const std::string& line : read_lines(file)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line.substr(0, 80);
    seen.insert(match[1]);
  }
  EXPECT_EQ(seen.size(), std::size_t{2 * kWriters * kLines});
}

// An app with a Desktop and nothing else, for the fault hook.
struct HookedApp {
  TempFolder dir;
  std::shared_ptr<weft::headless::HeadlessBackend> backend =
      std::make_shared<weft::headless::HeadlessBackend>();
  std::optional<weft::App> app;

  explicit HookedApp(bool with_log) {
    auto built = weft::Builder(backend, {"halvorine"}).build(build_context(embedded_assets()));
    if (!built) throw std::runtime_error(built.error());
    app.emplace(*built);
    std::optional<std::filesystem::path> log_path;
    if (with_log) log_path = dir.path() / "app.log";
    app->manage<Desktop>(*resolve_site("https://halvorine.example"), log_path);
  }
};

TEST(LogPanic, LogsTheFaultThenPassesItOn) {
  HookedApp hooked(true);
  std::vector<weft::FaultInfo> passed;
  const weft::FaultHook hook =
      log_panic(*hooked.app, [&](const weft::FaultInfo& info) { passed.push_back(info); });

  hook(weft::FaultInfo{"the slot was poisoned", "src/desktop/desktop.cpp", 12, 5});
  hook(weft::FaultInfo{std::nullopt, "src/main/run.cpp", 3, 9});

  EXPECT_THAT(log_messages(hooked.dir.path() / "app.log"),
              ElementsAre("panic: panicked at src/desktop/desktop.cpp:12:5:",
                          "the slot was poisoned", "panic: panicked at src/main/run.cpp:3:9"));
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[0].message, "the slot was poisoned");
  EXPECT_EQ(passed[1].line, 3u);
}

TEST(LogPanic, WithoutLogPathOnlyPassesItOn) {
  HookedApp hooked(false);
  int passed = 0;
  log_panic(*hooked.app,
            [&](const weft::FaultInfo&) { ++passed; })(weft::FaultInfo{"boom", "x.cpp", 1, 1});
  EXPECT_EQ(passed, 1);
  EXPECT_TRUE(std::filesystem::is_empty(hooked.dir.path()));
}

}  // namespace
}  // namespace halvorine::test
