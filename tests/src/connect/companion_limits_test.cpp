// The companion's files and service as a hostile local process would shape them:
// a proxy in the environment, answers and files too long, a FIFO or a device in
// the daemon file's place, a companion planted in the working folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "connect/connect.hpp"
#include "fixture.hpp"
#include "loopback_server.hpp"
#include "test_support/files.hpp"

namespace halvorine {
namespace {

using testing::LoopbackServer;
using testing::ShellTest;

constexpr std::uint32_t kPid = 4242;
constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};

// `record` followed by white space up to `size` bytes: still exactly one JSON value.
std::string padded(const std::string& record, std::size_t size) {
  return record + std::string(size - record.size(), ' ');
}

LoopbackServer::Handler answering(const std::string& body) {
  return [body](const std::string&) { return LoopbackServer::answer(200, body); };
}

std::string health(std::uint32_t pid) {
  return R"({"pid": )" + std::to_string(pid) + "}";
}

class CompanionLimits : public ShellTest {
 protected:
  std::filesystem::path home() const { return temp() / "local" / "Halvorine" / "Launcher"; }
  std::filesystem::path daemon_file() const { return home() / "daemon.json"; }
  void write_daemon_file(const std::string& text) {
    std::filesystem::create_directories(home());
    test_support::write_file(daemon_file(), text);
  }
  static std::string daemon_record(const std::string& url) {
    return R"({"pid": )" + std::to_string(kPid) + R"(, "url": ")" + url + R"("})";
  }

  std::string status() {
    if (!page_) page_ = open_window("main", "https://site.test/connect");
    const Answer answer = run(app_connect_status(app(), *page_));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer.value().get<std::string>() : "";
  }
  Answer open() {
    if (!page_) page_ = open_window("main", "https://site.test/connect");
    return run(app_connect_open(app(), *page_));
  }

 private:
  std::optional<weft::Window> page_;
};

TEST_F(CompanionLimits, HealthProbeNeverGoesThroughAProxy) {
  // A proxy that makes up the answer the daemon file expects, and records what
  // reaches it; the real service answers as another process.
  LoopbackServer proxy(answering(health(kPid)));
  LoopbackServer service(answering(health(kPid + 1)));
  write_daemon_file(
      daemon_record("http://user:secret@127.0.0.1:" + std::to_string(service.port()) + "/"));
  for (const char* variable : kProxyVariables) {
    SCOPED_TRACE(variable);
    setenv(variable, proxy.origin().c_str(), 1);
    EXPECT_EQ(status(), "missing");
    unsetenv(variable);
  }
  EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().front();
  EXPECT_EQ(service.requests().size(), std::size(kProxyVariables));
}

TEST_F(CompanionLimits, HealthAnswerIsReadUpToItsBound) {
  struct Case {
    std::string name;
    std::string body;
    bool running;
  };
  const std::vector<Case> cases = {
      {"at the bound", padded(health(kPid), kMaxConnectRecord), true},
      {"one byte over", padded(health(kPid), kMaxConnectRecord + 1), false},
      {"64 MiB", padded(health(kPid), 64 << 20), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer service(answering(c.body));
    write_daemon_file(daemon_record(service.origin()));
    EXPECT_EQ(status(), c.running ? "running" : "missing");
  }
}

TEST_F(CompanionLimits, DaemonFileIsReadOnlyAsASmallRegularFile) {
  LoopbackServer service(answering(health(kPid)));
  const std::string record = daemon_record(service.origin());
  const std::filesystem::path elsewhere = temp() / "elsewhere.json";
  std::ofstream(elsewhere, std::ios::binary) << record;
  struct Case {
    std::string name;
    std::function<void()> make;
    bool running;
  };
  const std::vector<Case> cases = {
      {"at the bound", [&] { write_daemon_file(padded(record, kMaxConnectRecord)); }, true},
      {"one byte over", [&] { write_daemon_file(padded(record, kMaxConnectRecord + 1)); }, false},
      {"a link to a regular file",
       [&] { std::filesystem::create_symlink(elsewhere, daemon_file()); }, true},
      // Without the fix a worker waits for a writer that never comes.
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(daemon_file().c_str(), 0600), 0); }, false},
      {"an endless device", [&] { std::filesystem::create_symlink("/dev/zero", daemon_file()); },
       false},
      {"a folder", [&] { std::filesystem::create_directory(daemon_file()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(home());
    std::filesystem::remove_all(daemon_file());
    c.make();
    EXPECT_EQ(status(), c.running ? "running" : "missing");
  }
}

TEST_F(CompanionLimits, NothingIsTakenFromTheWorkingFolder) {
  // A companion and a daemon file planted where the app happens to be started.
  const std::filesystem::path planted = temp() / "downloads";
  LoopbackServer service(answering(health(kPid)));
  std::filesystem::create_directories(planted / "Halvorine" / "Launcher");
  std::ofstream(planted / "Halvorine" / "Launcher" / "daemon.json")
      << daemon_record(service.origin());
  const std::filesystem::path marker = temp() / "planted-ran";
  testing::write_script(planted / "Halvorine Connect" / "Halvorine Connect.exe",
                        "touch '" + marker.string() + "'\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(planted);
  for (const char* value : {static_cast<const char*>(nullptr), "", "."}) {
    SCOPED_TRACE(value ? std::string("LOCALAPPDATA=") + value : "LOCALAPPDATA unset");
    if (value) {
      setenv("LOCALAPPDATA", value, 1);
    } else {
      unsetenv("LOCALAPPDATA");
    }
    EXPECT_EQ(status(), "missing");
    const Answer opened = open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Halvorine Connect isn't on this computer");
  }
  std::filesystem::current_path(before);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CompanionLimits, FoldersFollowTheUsersDataFolder) {
  struct Case {
    const char* local;  // LOCALAPPDATA, unset when null
    const char* data;   // XDG_DATA_HOME, unset when null
    const char* home;   // HOME, unset when null
    std::optional<std::filesystem::path> expected;
  };
  const std::vector<Case> cases = {
      {"/local", "/data", "/home/u", "/local"},
      {nullptr, "/data", "/home/u", "/data"},
      {"", "/data", "/home/u", "/data"},
      {"relative", "/data", "/home/u", "/data"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, "relative", "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, nullptr, std::nullopt},
      {nullptr, "", "relative", std::nullopt},
  };
  const auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.local ? c.local : "-") << " " << (c.data ? c.data : "-")
                                      << " " << (c.home ? c.home : "-"));
    set("LOCALAPPDATA", c.local);
    set("XDG_DATA_HOME", c.data);
    set("HOME", c.home);
    EXPECT_EQ(local_app_data(), c.expected);
    if (c.expected) {
      EXPECT_EQ(connect_home(), *c.expected / "Halvorine" / "Launcher");
    } else {
      EXPECT_EQ(connect_home(), std::nullopt);
      EXPECT_EQ(find_connect_exe(), std::nullopt);
    }
  }
  // The configured home stays as it is given.
  setenv("HALVORINE_CONNECT_HOME", "relative/home", 1);
  EXPECT_EQ(connect_home(), std::filesystem::path("relative/home"));
}

}  // namespace
}  // namespace halvorine
