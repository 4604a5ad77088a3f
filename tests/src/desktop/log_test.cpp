/*
 * Unit tests for the app log. log_line formats one timestamped line, and log_slot bounds a message
 * in bytes and adds a cut marker. AppLog writes such slots to a file, folds a run of identical
 * slots into a repeat count, and rotates to one older file once a size bound is passed. LogAt
 * gives AppLog a clock that the test moves by hand, so repeat summaries that depend on elapsed
 * time can be stepped exactly. Later cases check that write failures raise nothing, that lines
 * stay whole with several writers, and that log_panic writes a fault and hands it on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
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
  // Seconds are truncated, not rounded: 1,700,000,000,999 ms is written as 1700000000.
  EXPECT_EQ(log_line(system_clock::time_point(std::chrono::milliseconds(1'700'000'000'999)), "app",
                     "hello"),
            "1700000000 [app] hello\n");
  EXPECT_EQ(log_line(system_clock::time_point(), "app", "at the epoch"), "0 [app] at the epoch\n");
  // A time before the epoch is written as 0, never as a negative count.
  EXPECT_EQ(log_line(system_clock::time_point(-std::chrono::hours(24)), "app", "before 1970"),
            "0 [app] before 1970\n");
  // A newline inside the message becomes a backslash and an n, so each entry stays on one line.
  EXPECT_EQ(log_line(system_clock::time_point(std::chrono::seconds(5)), "app", "two\nlines"),
            "5 [app] two\\nlines\n");
}

// Bytes of the slot and the cut marker, whole characters only.
TEST(LogSlot, CutsPastTheBoundWithAMarker) {
  struct Case {
    std::string text;
    std::size_t bound;
    std::string written;
  };
  // The bound counts raw bytes before escaping. The two-byte é in "ab\xC3\xA9cd" takes bytes 3 and
  // 4, one past bound 3, so only "ab" stays and 2 + 2 = 4 bytes are reported cut. A stray \x80
  // counts as a character of its own, so bound 3 keeps "ab" and one \x80 and cuts the other three
  // and the z.
  const std::vector<Case> cases = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef\xE2\x80\xA6 [1 bytes cut]"},
      {std::string(10'000, 'x'), 4096, std::string(4096, 'x') + "\xE2\x80\xA6 [5904 bytes cut]"},
      // A character that the bound splits goes whole.
      {"ab\xC3\xA9"
       "cd",
       3, "ab\xE2\x80\xA6 [4 bytes cut]"},
      {"a\xF0\x9F\x98\x80z", 4, "a\xE2\x80\xA6 [5 bytes cut]"},
      {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80\xE2\x80\xA6 [1 bytes cut]"},
      // What is kept is escaped; the count is of the bytes left out.
      {"a\nb\xFF"
       "cdef",
       4, "a\\nb\\xff\xE2\x80\xA6 [4 bytes cut]"},
      {"ab\x80\x80\x80\x80z", 3, "ab\\x80\xE2\x80\xA6 [4 bytes cut]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(log_slot(c.text, c.bound), c.written);
  }
}

// An app log whose clock the test sets, with small bounds.
struct LogAt {
  // Declared before file because file is built from dir.path(), and members are initialised in
  // declaration order.
  TempFolder dir;
  std::filesystem::path file = dir.path() / "logs" / "app.log";
  system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
  std::optional<AppLog> log;

  explicit LogAt(AppLogLimits limits) {
    // The clock lambda reads now through this on every call, so advancing at.now between writes
    // moves the log's time; a copy's log would still read the original's now.
    log.emplace(file, limits, [this] { return now; });
  }
  // log_messages yields each message without the timestamp and target prefix, which is why the
  // expected lists below leave it out.
  std::vector<std::string> messages() const { return log_messages(file); }
};

TEST(AppLog, SummarisesABurstOfTheSameMessage) {
  using std::chrono::seconds;
  struct Step {
    std::string message;  // empty: the log is closed
    seconds later{0};
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> written;
  };
  // In the long burst, repeats at 0, 59 and 60 seconds are told as 3 when the one at 60 lands a
  // minute after the first line. The count restarts there, so the repeats at 70 and 120 are told
  // as 2 a minute later, and the last repeat is told as 1 when b arrives.
  const std::vector<Case> cases = {
      {"a different message tells the count first",
       {{"a"}, {"a"}, {"a"}, {"b"}},
       {"a", "last message repeated 2 more times", "b"}},
      {"one repeat", {{"a"}, {"a"}, {"b"}}, {"a", "last message repeated 1 more time", "b"}},
      {"only the one before counts", {{"a"}, {"b"}, {"a"}}, {"a", "b", "a"}},
      {"a closing log tells the count",
       {{"a"}, {"a"}, {""}},
       {"a", "last message repeated 1 more time"}},
      {"a long burst is told each minute",
       {{"a"},
        {"a"},
        {"a", seconds(59)},
        {"a", seconds(1)},
        {"a", seconds(10)},
        {"a", seconds(50)},
        {"a"},
        {"b"}},
       {"a", "last message repeated 3 more times", "last message repeated 2 more times",
        "last message repeated 1 more time", "b"}},
      {"messages that differ past the cut repeat",
       {{std::string(20, 'x') + "1"}, {std::string(20, 'x') + "2"}, {"b"}},
       {std::string(16, 'x') + "\xE2\x80\xA6 [5 bytes cut]", "last message repeated 1 more time",
        "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 16-byte slot cuts both 21-byte messages of the last case to the same sixteen x's, so
    // they compare equal and count as a repeat although their last bytes differ.
    LogAt at(AppLogLimits{.slot_bytes = 16});
    for (const Step& step : c.steps) {
      at.now += step.later;
      if (step.message.empty()) {
        // Destroying the AppLog closes it, and the close must still write a pending repeat count.
        at.log.reset();
      } else {
        at.log->write(step.message);
      }
    }
    EXPECT_EQ(at.messages(), c.written);
  }
}

TEST(AppLog, RotatesPastItsSizeKeepingOneOlderFile) {
  // Each line is "1700000000 [app] line N\n": 24 bytes.
  LogAt at(AppLogLimits{.file_bytes = 60});
  const std::filesystem::path older = at.file.string() + ".1";
  for (int i = 0; i < 5; ++i) at.log->write("line " + std::to_string(i));
  EXPECT_THAT(log_messages(older), ElementsAre("line 2", "line 3"));
  EXPECT_THAT(at.messages(), ElementsAre("line 4"));
  EXPECT_LE(std::filesystem::file_size(older), 60u);
  EXPECT_FALSE(std::filesystem::exists(at.file.string() + ".2"));

  // A line longer than the bound still goes to a file of its own.
  at.log->write(std::string(100, 'y'));
  EXPECT_THAT(log_messages(older), ElementsAre("line 4"));
  EXPECT_THAT(at.messages(), ElementsAre(std::string(100, 'y')));
}

TEST(AppLog, FaultsAreSlotsAndRepeatsToo) {
  LogAt at(AppLogLimits{.slot_bytes = 8});
  // The location is cut like any slot: "at src/x.cpp:1:2" is 16 bytes, so bound 8 keeps "at src/x"
  // and reports 8 cut. The message follows on its own unprefixed line, escaped.
  at.log->write_fault("at src/x.cpp:1:2", std::string("bo\nom"));
  at.log->write_fault("at src/x.cpp:1:2", std::string("bo\nom"));
  // Without a message the fault line has no trailing colon and no second line; because it differs
  // from the last fault, it also ends the repeat run.
  at.log->write_fault("at y", std::nullopt);
  EXPECT_THAT(read_lines(at.file),
              ElementsAre("1700000000 [app] panic: at src/x\xE2\x80\xA6 [8 bytes cut]:", "bo\\nom",
                          "1700000000 [app] last message repeated 1 more time",
                          "1700000000 [app] panic: at y"));
}

TEST(WriteLogLine, CreatesTheFolderChainAndAppends) {
  TempFolder dir;
  const auto file = dir.path() / "a" / "b" / "logs" / "app.log";
  {
    const AppLog log(file);
    log.write("first");
    log.write("second");
  }
  EXPECT_THAT(log_messages(file), ElementsAre("first", "second"));
  const auto lines = read_lines(file);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("[0-9]+ \\[app\\] first")));

  struct stat info {};
  // Only the permission bits are compared: the file must be created with owner read and write and
  // nothing more.
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WriteLogLine, IgnoresEveryFailure) {
  TempFolder dir;
  std::ofstream(dir.path() / "plain-file") << "x";
  // A folder that can't be created, a path that is a folder, a device that is full.
  AppLog(dir.path() / "plain-file" / "logs" / "app.log").write("lost");
  AppLog(dir.path()).write("lost");
  AppLog(std::filesystem::path("/dev/full")).write("lost");
  // The test passes if none of these constructors or writes throws, and if nothing is created
  // under the plain file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "plain-file" / "logs"));
}

TEST(WriteLogLine, ReadOnlyFileLosesTheLine) {
  TempFolder dir;
  const auto file = dir.path() / "app.log";
  const auto write_around_read_only = [&] {
    const AppLog log(file);
    log.write("kept");
    // The second write follows the permission change and must be dropped, so the log can't go on
    // writing through a handle it opened for the first write.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    log.write("lost");
  };
  if (::geteuid() == 0) {
    // File permissions don't bind root: the writer gives root up first.
    constexpr uid_t kNobody = 65534;
    // The folder is handed to the unprivileged account so that the child can create the log file
    // in it.
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // The group is dropped before the user because a process that has given up root with setuid
      // may no longer change its group; exit code 2 marks a failed drop.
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

// Threads that share a log and processes that share nothing but the file:
// every line must arrive whole, and none may be lost.
TEST(WriteLogLine, LinesStayWholeWithConcurrentWriters) {
  TempFolder dir;
  const auto file = dir.path() / "logs" / "app.log";
  constexpr int kWriters = 4;
  constexpr int kLines = 200;
  const std::string filler(3000, 'x');
  const auto write_lines = [&](const AppLog& log, const std::string& who) {
    for (int i = 0; i < kLines; ++i) {
      log.write(who + "-" + std::to_string(i) + "-" + filler);
    }
  };

  std::vector<pid_t> children;
  // Every child is forked before any writer thread starts, so no child is copied from a process in
  // the middle of another thread's write.
  for (int p = 0; p < kWriters; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child opens its own AppLog, so the processes share nothing but the file.
      write_lines(AppLog(file), "process" + std::to_string(p));
      ::_exit(0);
    }
    children.push_back(child);
  }
  const AppLog shared(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    // std::cref passes the one shared log by reference; without it std::thread would copy the log.
    threads.emplace_back(write_lines, std::cref(shared), "thread" + std::to_string(t));
  }
  for (auto& thread : threads) thread.join();
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // A line matches only if its prefix, writer id and the full 3000-byte filler arrive unbroken, so
  // any torn or interleaved write fails here.
  const std::regex whole("[0-9]+ \\[app\\] ((thread|process)[0-9]+-[0-9]+)-" + filler);
  std::set<std::string> seen;
  for (const std::string& line : read_lines(file)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line.substr(0, 80);
    seen.insert(match[1]);
  }
  // All 2 × 4 × 200 = 1600 writer-line ids must appear: a lost line fails this, and so would a
  // line folded into a repeat count.
  EXPECT_EQ(seen.size(), std::size_t{2 * kWriters * kLines});
}

// An app with a Desktop and nothing else, for the fault hook.
struct HookedApp {
  TempFolder dir;
  std::shared_ptr<weft::headless::HeadlessBackend> backend =
      std::make_shared<weft::headless::HeadlessBackend>();
  std::optional<weft::App> app;

  explicit HookedApp(bool with_log) {
    // A failed build becomes an exception, so a constructed HookedApp always holds an app.
    auto built = weft::Builder(backend, {"halvorine"}).build(build_context(embedded_assets()));
    if (!built) throw std::runtime_error(built.error());
    app.emplace(*built);
    std::optional<std::filesystem::path> log_path;
    if (with_log) log_path = dir.path() / "app.log";
    // The two log_panic tests differ only in whether this log path is set.
    app->manage<Desktop>(*resolve_site("https://halvorine.example"), log_path);
  }
};

TEST(LogPanic, LogsTheFaultThenPassesItOn) {
  HookedApp hooked(true);
  std::vector<weft::FaultInfo> passed;
  const weft::FaultHook hook =
      log_panic(*hooked.app, [&](const weft::FaultInfo& info) { passed.push_back(info); });

  // A fault is written as "panic: panicked at file:line:column:" with the message on its own line
  // after it; a fault with no message gets the first line alone, with no colon.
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
  // With no log path nothing is created in the folder, not even an empty file.
  EXPECT_TRUE(std::filesystem::is_empty(hooked.dir.path()));
}

}  // namespace
}  // namespace halvorine::test
