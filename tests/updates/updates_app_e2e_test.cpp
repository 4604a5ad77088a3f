// Self-update through the app itself, under a display: a release on the loopback
// HTTPS update server, its installer a zip archive signed with this build's test
// key, a Site page that hears of the update, and the app's end that starts the
// installer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support/support.hpp"
#include "test_support/files.hpp"

namespace {

using weft::e2e::Display;
using weft::e2e::json;
using weft::e2e::Process;
using weft::e2e::Site;

const int kSitePort = std::stoi(HALVORINE_TEST_SITE_PORT);

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A TCP relay on 127.0.0.1 to `target_port` that holds every connection (in its
// listening queue) until it is opened. The app checks for updates as soon as it
// starts, so the check is held until the page listens for the update's event.
class Gate {
 public:
  explicit Gate(int target_port) : target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      if (listener_ >= 0) ::close(listener_);
      throw std::runtime_error("the gate couldn't listen");
    }
    port_ = ntohs(address.sin_port);
  }

  ~Gate() {
    ::close(stop_[1]);
    if (relay_.joinable()) relay_.join();
    ::close(stop_[0]);
    ::close(listener_);
  }

  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  int port() const { return port_; }
  /// Relays the held connections and every later one.
  void open() {
    relay_ = std::thread([this] { relay(); });
  }

 private:
  struct Pair {
    int client;
    int server;
  };

  // One thread for all connections: each poll round copies what one side sent to
  // the other; either side's end ends the pair.
  void relay() {
    std::vector<Pair> pairs;
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Pair& pair : pairs) {
        fds.push_back({pair.client, POLLIN, 0});
        fds.push_back({pair.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) break;
      std::vector<Pair> kept;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        const bool client_ok = copy(fds[2 + 2 * i], pairs[i].server);
        const bool server_ok = copy(fds[3 + 2 * i], pairs[i].client);
        if (client_ok && server_ok) {
          kept.push_back(pairs[i]);
        } else {
          ::close(pairs[i].client);
          ::close(pairs[i].server);
        }
      }
      pairs = std::move(kept);
      if (fds[1].revents != 0) {
        if (auto pair = accept_one()) pairs.push_back(*pair);
      }
    }
    for (const Pair& pair : pairs) {
      ::close(pair.client);
      ::close(pair.server);
    }
  }

  std::optional<Pair> accept_one() const {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return std::nullopt;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopback(target_port_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      return std::nullopt;
    }
    return Pair{client, server};
  }

  // Copies what `from` has to `to`; false once `from` has ended or either fails.
  static bool copy(const pollfd& from, int to) {
    if (from.revents == 0) return true;
    char buffer[65536];
    const ssize_t got = ::read(from.fd, buffer, sizeof buffer);
    if (got <= 0) return got < 0 && errno == EINTR;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = ::write(to, buffer + sent, static_cast<std::size_t>(got - sent));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread relay_;
};

int port_of(const std::string& origin) {
  return std::stoi(origin.substr(origin.rfind(':') + 1));
}

// Signs `file` with the build folder's test key and `trusted_comment`; the Base64
// of the signature file, as a manifest carries it.
std::string sign(const std::filesystem::path& file, const std::string& trusted_comment) {
  const auto signature = file.string() + ".minisig";
  const auto signed_ = updates_test::run({"minisign", "-S", "-s", HALVORINE_TEST_UPDATE_KEY, "-m",
                                          file.string(), "-x", signature, "-t", trusted_comment});
  if (signed_.exit_code != 0) throw std::runtime_error("minisign failed: " + signed_.output);
  return updates_test::base64(test_support::read_file(signature));
}

// The first report of the update page that has `member`; null when none came.
json page_report(const Site& site, const std::string& member) {
  return site
      .wait_for_result([&](const json& result) {
        return result.value("page", "") == "updates_e2e" && result.contains(member);
      })
      .value_or(json());
}

// A release 1.0.0 on the loopback HTTPS update server, reached through a gate,
// whose installer only writes down its arguments, once it has them all; and the
// environment of an app in a home of its own that checks there.
class UpdatesAppE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/display.sh)";
    std::filesystem::create_directory(dir / "tmp");
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argv_file.string() +
                               ".partial'\nmv '" + argv_file.string() + ".partial' '" +
                               argv_file.string() + "'\n";
    const auto archive = dir / "setup.zip";
    const auto zip = updates_test::make_zip({{"Halvorine-setup.exe", script}});
    updates_test::write_file(archive, zip);
    server.serve_bytes("/desktop/setup.zip", zip);
    updates_test::Route manifest;
    manifest.body =
        json{{"version", "v1.0.0"},
             {"notes", "New things"},
             {"pub_date", "2026-12-01T10:00:00Z"},
             {"platforms",
              {{"windows-x86_64-nsis",
                {{"url", server.origin() + "/desktop/setup.zip"},
                 {"signature", sign(archive, "timestamp:1\tfile:setup.zip\tversion:1.0.0")}}}}}}
            .dump();
    server.route("/desktop/stable/latest.json", manifest);
    environment["HALVORINE_APP_UPDATE_URL"] =
        "https://127.0.0.1:" + std::to_string(gate.port()) + "/desktop/stable";
    environment["SSL_CERT_FILE"] = updates_test::TestCa::get().ca_file.string();
    environment["TMPDIR"] = (dir / "tmp").string();
  }

  std::filesystem::path log_file() const {
    return home.data() / "app.halvorine.desktop" / "logs" / "app.log";
  }

  updates_test::UpdateServer server;
  Gate gate{port_of(server.origin())};
  updates_test::Folder dir;
  const std::filesystem::path argv_file = dir / "installer-argv";
  weft::e2e::Home home;
  std::map<std::string, std::string> environment = home.environment();
};

TEST_F(UpdatesAppE2e, DownloadsVerifiesAnnouncesAndInstallsAtExit) {
  Site site(kSitePort);
  Process app(HALVORINE_TEST_UPDATE_APP, {"halvorine://open?path=/p/updates/update.html"},
              environment);
  ASSERT_FALSE(page_report(site, "listening").is_null());
  gate.open();

  EXPECT_EQ(page_report(site, "event")["event"], "halvorine-app:update");
  EXPECT_EQ(page_report(site, "ready")["ready"], json({{"ok", true}, {"value", "1.0.0"}}));
  EXPECT_NE(test_support::read_file(log_file())
                .find(" [app] app updates: 1.0.0 downloaded, installs on restart\n"),
            std::string::npos);

  Display display;
  const auto window = display.wait_for_window(app.pid());
  ASSERT_TRUE(window);
  display.request_close(*window);
  EXPECT_EQ(app.wait_exit(), 0);

  // The installer runs on after the app has ended.
  EXPECT_TRUE(weft::e2e::wait_for_file(
      argv_file, [&](const std::string&) { return std::filesystem::exists(argv_file); }));
  EXPECT_EQ(test_support::read_file(argv_file), "/P\n/UPDATE\n");
  const std::string log = test_support::read_file(log_file());
  EXPECT_NE(log.find(" [app] app updates: installing 1.0.0 on quit\n"), std::string::npos) << log;
  // The one check went through the gate to the manifest; the installer came straight.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/desktop/stable/latest.json");
  EXPECT_EQ(requests[1]["path"], "/desktop/setup.zip");
}

// The end of the session (SIGTERM), Ctrl+C (SIGINT) or a closed terminal
// (SIGHUP) ends the app as closing its last window does: the window's geometry
// is kept, the waiting update installs, and the app log says so last.
TEST_F(UpdatesAppE2e, ATerminationSignalInstallsTheWaitingUpdate) {
  Site site(kSitePort);
  gate.open();
  Display display;
  const auto saved_file = home.config() / "app.halvorine.desktop" / ".window-state.json";
  int launches = 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove(argv_file);
    std::filesystem::remove(saved_file);
    Process app(HALVORINE_TEST_UPDATE_APP, {}, environment);
    ++launches;
    const auto window = display.wait_for_window(app.pid());
    ASSERT_TRUE(window);
    const auto geometry = display.geometry(*window);
    // Each launch downloads the update again: nothing of it outlives a process.
    ASSERT_TRUE(weft::e2e::wait_for_file(log_file(), [&](const std::string& log) {
      int downloaded = 0;
      for (const auto& line : weft::e2e::whole_lines(log)) {
        downloaded += line.ends_with(" [app] app updates: 1.0.0 downloaded, installs on restart");
      }
      return downloaded == launches;
    }));

    ASSERT_EQ(::kill(app.pid(), signal), 0);
    // The installer started, and that ended the app with 0, as it always does.
    EXPECT_EQ(app.wait_exit(), 0);
    EXPECT_EQ(
        weft::e2e::wait_for_file(
            argv_file, [&](const std::string&) { return std::filesystem::exists(argv_file); }),
        "/P\n/UPDATE\n");
    const auto lines = weft::e2e::whole_lines(test_support::read_file(log_file()));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(" [app] app updates: installing 1.0.0 on quit"))
        << lines.back();
    const json saved = json::parse(test_support::read_file(saved_file), nullptr, false);
    EXPECT_EQ(saved.value("main", json()).value("width", json()), geometry.width) << saved;
    EXPECT_EQ(saved.value("main", json()).value("height", json()), geometry.height) << saved;
  }
}

}  // namespace
