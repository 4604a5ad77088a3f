// The start page of the app under a display, while the Site is not there to
// answer: in the Site's place a peer on its port that takes each connection and
// then either drops it or never answers, and notes when each came and went. The
// offline display shows on the screen as its "Try again" button, the only thing
// of its colour.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::Display;
using weft::e2e::json;
using weft::e2e::kPatience;
using weft::e2e::Process;
using weft::e2e::Site;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Takes the connections to 127.0.0.1:`port` and drops each at once (the Site's
// address refuses to talk: a network failure) or holds each without a word.
class Peer {
 public:
  enum class Mode { Drop, Hold };

  Peer(int port, Mode mode) : mode_(mode) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(listener_, 16) == 0;
    if (pipe2(stop_, O_CLOEXEC) != 0) listening_ = false;
    if (listening_) thread_ = std::thread([this] { serve(); });
  }
  ~Peer() { stop(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool listening() const { return listening_; }

  /// Closes the port and every connection held.
  void stop() {
    if (thread_.joinable()) {
      const char byte = 0;
      static_cast<void>(write(stop_[1], &byte, 1));
      thread_.join();
    }
    for (const int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
    listener_ = stop_[0] = stop_[1] = -1;
  }

  /// When the `n`th attempt (from 1) connected, once it has: each attempt makes one
  /// connection.
  std::optional<Clock::time_point> attempt(std::size_t n) {
    return wait(
        [&] { return accepted_.size() >= n ? std::optional(accepted_[n - 1]) : std::nullopt; });
  }

  /// When the page first gave up a connection it held, once it has.
  std::optional<Clock::time_point> first_given_up() {
    return wait([&] { return given_up_.empty() ? std::nullopt : std::optional(given_up_[0]); });
  }

 private:
  template <class Found>
  std::optional<Clock::time_point> wait(Found found) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> at;
    changed_.wait_for(lock, kPatience, [&] { return (at = found()).has_value(); });
    return at;
  }

  void serve() {
    std::vector<int> held;
    for (;;) {
      std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const int fd : held) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) break;
      const Clock::time_point now = Clock::now();
      if (fds[1].revents != 0) {
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
          const std::lock_guard lock(mutex_);
          accepted_.push_back(now);
          if (mode_ == Mode::Drop) {
            close(connection);
          } else {
            held.push_back(connection);
          }
          changed_.notify_all();
        }
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        if (read(fds[i].fd, buffer, sizeof buffer) > 0) continue;
        // The other end closed: the page gave up on it.
        close(fds[i].fd);
        held.erase(std::find(held.begin(), held.end(), fds[i].fd));
        const std::lock_guard lock(mutex_);
        given_up_.push_back(now);
        changed_.notify_all();
      }
    }
    for (const int fd : held) close(fd);
  }

  const Mode mode_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  bool listening_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> accepted_;
  std::vector<Clock::time_point> given_up_;
  std::thread thread_;
};

class StartPageE2e : public AppE2e {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/display.sh)";
    display_.emplace();
  }

  /// The middle of the "Try again" button in the window, once it shows.
  std::optional<std::pair<int, int>> wait_for_button(unsigned long window) {
    const Display::Geometry area = display_->geometry(window);
    std::optional<std::pair<int, int>> middle;
    display_->wait_for_pixels(area, [&](const std::vector<std::uint32_t>& pixels) {
      return (middle = button_in(pixels, area.width, area.height)).has_value();
    });
    return middle;
  }

  std::optional<Display> display_;

 private:
  // The rows mostly of the button's colour (the edges of text may have a pixel or
  // two of it as well), and the middle of them.
  static std::optional<std::pair<int, int>> button_in(const std::vector<std::uint32_t>& pixels,
                                                      int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
      const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width;
      if (std::count(row, row + width, 0x222222u) < 40) continue;
      top = std::min(top, y);
      bottom = y;
      for (int x = 0; x < width; ++x) {
        if (row[x] != 0x222222u) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    if (bottom - top < 16) return std::nullopt;
    return std::pair{(left + right) / 2, (top + bottom) / 2};
  }
};

TEST_F(StartPageE2e, OfflineItTriesEveryFiveSecondsAndAtOnceOnTryAgain) {
  Peer peer(kPort, Peer::Mode::Drop);
  ASSERT_TRUE(peer.listening());
  Process& app = start_app();
  const auto window = display_->wait_for_window(app.pid());
  ASSERT_TRUE(window);

  const auto first = peer.attempt(1);
  ASSERT_TRUE(first);
  EXPECT_TRUE(wait_for_button(*window));
  const auto second = peer.attempt(2);
  ASSERT_TRUE(second);
  EXPECT_GE(*second - *first, 5000ms);
  EXPECT_LT(*second - *first, 8000ms);

  // "Try again" starts an attempt then and there, long before the next one is due.
  const auto middle = wait_for_button(*window);
  ASSERT_TRUE(middle);
  EXPECT_EQ(
      weft::e2e::run({"xdotool", "mousemove", "--window", std::to_string(*window),
                      std::to_string(middle->first), std::to_string(middle->second), "click", "1",
                      // Away again, so that the button shows its own colour, not its hover.
                      "mousemove", "--window", std::to_string(*window), "10", "300"}),
      0);
  const auto third = peer.attempt(3);
  ASSERT_TRUE(third);
  EXPECT_LT(*third - *second, 4500ms);
  // The offline display stays while no attempt succeeds.
  EXPECT_TRUE(wait_for_button(*window));

  // The Site comes up: the next attempt goes to it, and the dashboard takes the
  // start page's place in the window's history.
  peer.stop();
  Site site(kPort);
  const json report = dashboard_report(site, kSite + "/dashboard");
  ASSERT_FALSE(report.is_null());
  EXPECT_EQ(report["history"], 1);
  display_->request_close(*window);
  EXPECT_EQ(app.wait_exit(), 0);
}

TEST_F(StartPageE2e, AnAttemptWithNoAnswerEndsAfterEightSeconds) {
  Peer peer(kPort, Peer::Mode::Hold);
  ASSERT_TRUE(peer.listening());
  Process& app = start_app();
  const auto window = display_->wait_for_window(app.pid());
  ASSERT_TRUE(window);

  const auto first = peer.attempt(1);
  ASSERT_TRUE(first);
  const auto given_up = peer.first_given_up();
  ASSERT_TRUE(given_up);
  // The page's clock starts before the connection is made, by as much as the
  // network process takes to make it.
  EXPECT_GE(*given_up - *first, 7000ms);
  EXPECT_LT(*given_up - *first, 9500ms);
  EXPECT_TRUE(wait_for_button(*window));
  // Then the next attempt, five seconds after this one failed.
  const auto second = peer.attempt(2);
  ASSERT_TRUE(second);
  // And the connection ends just after the page gave up.
  EXPECT_GE(*second - *given_up, 5000ms - 100ms);
  EXPECT_LT(*second - *given_up, 8000ms);
  display_->request_close(*window);
  EXPECT_EQ(app.wait_exit(), 0);
}

}  // namespace
}  // namespace halvorine::e2e
