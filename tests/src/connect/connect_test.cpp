#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/dispatch.hpp"
#include "connect/connect.hpp"
#include "fixture.hpp"
#include "loopback_server.hpp"
#include "test_support/files.hpp"

namespace halvorine {
namespace {

using testing::LoopbackReply;
using testing::LoopbackServer;
using testing::ShellTest;

constexpr std::uint32_t kPid = 4242;

class Companion : public ShellTest {
 protected:
  std::filesystem::path local() const { return temp() / "local"; }
  std::filesystem::path home() const { return local() / "Halvorine" / "Launcher"; }
  std::filesystem::path exe_folder() const { return local() / "Halvorine Connect"; }
  std::filesystem::path started_marker() const { return temp() / "started"; }

  void write_daemon_file(const std::string& text) {
    std::filesystem::create_directories(home());
    test_support::write_file(home() / "daemon.json", text);
  }
  void write_daemon(const std::string& url, std::uint32_t pid = kPid) {
    write_daemon_file(R"({"pid": )" + std::to_string(pid) + R"(, "url": ")" + url + R"("})");
  }
  // A companion that records that it ran, with its arguments.
  std::filesystem::path install_exe(const std::string& name = "Halvorine Connect.exe") {
    const std::filesystem::path exe = exe_folder() / name;
    testing::write_script(exe, "echo \"" + name + " $#\" >> '" + started_marker().string() + "'\n");
    return exe;
  }

  weft::Window site_page() { return open_window("main", "https://site.test/connect"); }
  std::string status() {
    const Answer answer = run(app_connect_status(app(), site_page_once()));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer.value().get<std::string>() : "";
  }
  Answer open() { return run(app_connect_open(app(), site_page_once())); }

 private:
  weft::Window site_page_once() {
    if (!page_) page_ = site_page();
    return *page_;
  }
  std::optional<weft::Window> page_;
};

LoopbackServer::Handler healthy(std::uint32_t pid = kPid, int status = 200) {
  return [pid, status](const std::string&) {
    return LoopbackServer::answer(status, R"({"pid": )" + std::to_string(pid) + "}");
  };
}

TEST_F(Companion, HomeAndExecutableFolders) {
  EXPECT_EQ(connect_home(), local() / "Halvorine" / "Launcher");
  setenv("HALVORINE_CONNECT_HOME", "relative/home", 1);
  EXPECT_EQ(connect_home(), "relative/home");
  setenv("HALVORINE_CONNECT_HOME", "", 1);
  EXPECT_EQ(connect_home(), "");
  unsetenv("HALVORINE_CONNECT_HOME");
  // Without LOCALAPPDATA, the user's data folder; never the working folder.
  setenv("LOCALAPPDATA", "", 1);
  EXPECT_EQ(connect_home(), temp() / "data" / "Halvorine" / "Launcher");
  unsetenv("LOCALAPPDATA");
  EXPECT_EQ(connect_home(), temp() / "data" / "Halvorine" / "Launcher");
}

TEST_F(Companion, ExecutableLookup) {
  EXPECT_EQ(find_connect_exe(), std::nullopt);
  // A folder with the first name doesn't count; the second name is tried next.
  std::filesystem::create_directories(exe_folder() / "Halvorine Connect.exe");
  EXPECT_EQ(find_connect_exe(), std::nullopt);
  const std::filesystem::path lower = install_exe("halvorine-connect.exe");
  EXPECT_EQ(find_connect_exe(), lower);
  std::filesystem::remove(exe_folder() / "Halvorine Connect.exe");
  const std::filesystem::path upper = install_exe("Halvorine Connect.exe");
  EXPECT_EQ(find_connect_exe(), upper);

  // The companion's home doesn't move the executable.
  setenv("HALVORINE_CONNECT_HOME", (temp() / "elsewhere").c_str(), 1);
  EXPECT_EQ(find_connect_exe(), upper);

  // Without LOCALAPPDATA the lookup starts from the user's data folder, not
  // from the current folder.
  unsetenv("LOCALAPPDATA");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(local());
  const std::optional<std::filesystem::path> relative = find_connect_exe();
  std::filesystem::current_path(before);
  EXPECT_EQ(relative, std::nullopt);
  std::filesystem::create_directories(temp() / "data" / "Halvorine Connect");
  std::filesystem::rename(upper, temp() / "data" / "Halvorine Connect" / "Halvorine Connect.exe");
  EXPECT_EQ(find_connect_exe(), temp() / "data" / "Halvorine Connect" / "Halvorine Connect.exe");
}

TEST_F(Companion, StatusWithoutAService) {
  EXPECT_EQ(status(), "missing");
  install_exe("halvorine-connect.exe");
  EXPECT_EQ(status(), "installed");
  EXPECT_TRUE(log_messages().empty()) << "status never logs";
}

TEST_F(Companion, ServiceThatAnswersAsItselfIsRunning) {
  struct Case {
    std::string name;
    LoopbackServer::Handler handler;
    std::string url_path;  // after the origin, in the daemon file
    bool running;
  };
  const std::vector<Case> cases = {
      {"same pid", healthy(), "", true},
      {"status 500 with a valid body", healthy(kPid, 500), "", true},
      {"status 404 with a valid body", healthy(kPid, 404), "/app/?x=1#f", true},
      {"another pid", healthy(kPid + 1), "", false},
      {"array body", [](const std::string&) { return LoopbackServer::answer(200, "[4242]"); }, "",
       true},
      {"body not a Health",
       [](const std::string&) { return LoopbackServer::answer(200, R"({"pid": "4242"})"); }, "",
       false},
      {"redirect to another path",
       [](const std::string& target) {
         if (target == "/api/health") {
           return LoopbackReply{
               "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: "
               "0\r\nConnection: close\r\n\r\n"};
         }
         return LoopbackServer::answer(200, R"({"pid": 4242})");
       },
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.handler);
    write_daemon(server.origin() + c.url_path);
    EXPECT_EQ(status(), c.running ? "running" : "missing");
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().front().rfind("GET /api/health HTTP/1.1\r\n", 0), 0u)
        << server.requests().front();
  }
}

TEST_F(Companion, RunningIsReportedWithoutLookingForTheExecutable) {
  LoopbackServer server(healthy());
  write_daemon(server.origin());
  EXPECT_EQ(status(), "running");
  install_exe();
  EXPECT_EQ(status(), "running");
}

TEST_F(Companion, ServiceThatMissesTheDeadlineIsNotRunning) {
  install_exe();
  for (const LoopbackReply& reply :
       {LoopbackReply{"", true},
        LoopbackReply{"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"pid\": 4242", true}}) {
    LoopbackServer server([reply](const std::string&) { return reply; });
    write_daemon(server.origin());
    EXPECT_EQ(status(), "installed");
  }
}

TEST_F(Companion, TheHealthExchangeHasOneSecond) {
  // A service that takes its time before it answers as itself: well within the
  // second it counts, well past it it doesn't.
  install_exe();
  const auto answering_after = [](std::chrono::milliseconds delay) {
    return [delay](const std::string&) {
      std::this_thread::sleep_for(delay);
      return LoopbackServer::answer(200, R"({"pid": 4242})");
    };
  };
  for (const auto& [delay, expected] : {std::pair{std::chrono::milliseconds(300), "running"},
                                        std::pair{std::chrono::milliseconds(2500), "installed"}}) {
    SCOPED_TRACE(delay.count());
    LoopbackServer server(answering_after(delay));
    write_daemon(server.origin());
    EXPECT_EQ(status(), expected);
  }
}

TEST_F(Companion, OnlyTheLoopbackHttpServiceIsAsked) {
  LoopbackServer server(healthy());
  const std::string port = std::to_string(server.port());
  for (const std::string& url :
       {"https://127.0.0.1:" + port, "http://localhost:" + port, "http://[::1]:" + port}) {
    SCOPED_TRACE(url);
    write_daemon(url);
    EXPECT_EQ(status(), "missing");
  }
  for (const std::string& text :
       {std::string("\xEF\xBB\xBF") + R"({"pid": 4242, "url": ")" + server.origin() + R"("})",
        R"({"pid": 4242, "url": ")" + server.origin() + R"("} x)", std::string()}) {
    write_daemon_file(text);
    EXPECT_EQ(status(), "missing");
  }
  EXPECT_TRUE(server.requests().empty());

  write_daemon_file(R"([4242, ")" + server.origin() + R"("])");
  EXPECT_EQ(status(), "running");
}

TEST_F(Companion, CredentialsInTheDaemonUrlTravelAsBasicAuth) {
  LoopbackServer server(healthy());
  write_daemon("http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(status(), "running");
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests.front();
  EXPECT_EQ(head.rfind("GET /api/health HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos) << head;
}

TEST_F(Companion, DaemonFileUnderTheConfiguredHome) {
  LoopbackServer server(healthy());
  write_daemon(server.origin());
  setenv("HALVORINE_CONNECT_HOME", (temp() / "elsewhere").c_str(), 1);
  EXPECT_EQ(status(), "missing");
  std::filesystem::create_directories(temp() / "elsewhere");
  std::filesystem::copy_file(home() / "daemon.json", temp() / "elsewhere" / "daemon.json");
  EXPECT_EQ(status(), "running");
}

TEST_F(Companion, OpenStartsTheInstalledCompanionWithoutAskingTheService) {
  LoopbackServer server(healthy());
  write_daemon(server.origin());
  install_exe("halvorine-connect.exe");
  install_exe("Halvorine Connect.exe");
  const Answer answer = open();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value(), nullptr);
  EXPECT_EQ(testing::wait_for_lines(started_marker(), 1),
            std::vector<std::string>{"Halvorine Connect.exe 0"});
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(log_messages(), std::vector<std::string>{"opening Halvorine Connect"});
}

TEST_F(Companion, OpenReportsACompanionThatCantStart) {
  const std::filesystem::path exe = install_exe();
  // Not executable for anyone, so that even the superuser can't run it.
  std::filesystem::permissions(
      exe, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const Answer answer = open();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "couldn't start " + exe.string() + ": Permission denied (os error 13)");
  EXPECT_EQ(log_messages(), std::vector<std::string>{"opening Halvorine Connect"});
}

TEST_F(Companion, OpenWithoutTheCompanionHandsTheServiceToTheBrowser) {
  LoopbackServer server(healthy());
  write_daemon(server.origin() + "/app/?x=1#f");
  const Answer answer = open();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(opened_in_browser(1), std::vector<std::string>{server.origin() + "/app/?x=1#f"});

  write_daemon(server.origin());
  setenv("PATH", (temp() / "home").c_str(), 1);  // no browser
  const Answer failed = open();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "couldn't open " + server.origin() + "/: No such file or directory (os error 2)");
}

TEST_F(Companion, OpenShowsTheServiceAddressWithoutItsPassword) {
  LoopbackServer server(healthy());
  const std::string port = std::to_string(server.port());
  write_daemon("http://user:secretpw@127.0.0.1:" + port + "/app");
  setenv("PATH", (temp() / "home").c_str(), 1);  // no browser
  const Answer failed = open();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "couldn't open http://user:***@127.0.0.1:" + port +
                                "/app: No such file or directory (os error 2)");
  EXPECT_EQ(log_messages(), std::vector<std::string>{"opening Halvorine Connect"});
}

TEST_F(Companion, OpenWithNeitherCompanionNorService) {
  LoopbackServer server(healthy(kPid + 1));
  write_daemon(server.origin());
  for (int i = 0; i < 2; ++i) {
    const Answer answer = open();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Halvorine Connect isn't on this computer");
  }
  // The second try counts; it is told before the next entry.
  log_app(desktop(), "next");
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"opening Halvorine Connect",
                                      "last message repeated 1 more time", "next"}));
}

TEST_F(Companion, PagesOutsideTheSiteAreRefusedBeforeAnythingIsLookedAt) {
  LoopbackServer server(healthy());
  write_daemon(server.origin());
  install_exe();
  const weft::Window outside = open_window("main", "https://other.test/");
  for (const char* command : {"app_connect_status", "app_connect_open"}) {
    const Answer answer = run(run_task_command(*find_command(command), app(), outside));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "only the site's pages may ask");
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(started_marker()));
  EXPECT_TRUE(log_messages().empty());
}

}  // namespace
}  // namespace halvorine
