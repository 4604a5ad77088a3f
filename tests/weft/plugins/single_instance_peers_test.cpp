// The running instance and real second launches: while a peer of the same user
// holds a connection open, trickling its frame, and while another process holds
// the lock that launches take turns on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "handover.hpp"
#include "instance_socket.hpp"
#include "test_support/process.hpp"
#include "test_support/temp_folder.hpp"

namespace weft::plugins {
namespace {

using test_support::TempFolder;
using namespace std::chrono_literals;

class SingleInstancePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(temp.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
    auto claim = claim_instance(temp.path(), "app.test.plugins", {{"first"}, "/"},
                                [this](Handover handover) {
                                  std::lock_guard lock(mutex);
                                  received.push_back(std::move(handover));
                                  changed.notify_all();
                                });
    ASSERT_TRUE(claim) << claim.error();
    listener = std::move(std::get<std::unique_ptr<InstanceListener>>(*claim));
  }

  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return received.size() >= count; });
  }

  // A peer of this user that connects and sends a well-formed frame one byte at a
  // time, each within the old per-read deadline; gives how many bytes the
  // listener took before it closed the connection.
  std::size_t trickle(std::chrono::milliseconds pause, std::latch& connected) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = temp.path() / "app.test.plugins.sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    connected.count_down();
    if (!ok) {
      close(fd);
      return 0;
    }
    const std::string frame = encode_handover({{"/usr/bin/app", "trickled"}, "/"});
    std::size_t sent = 0;
    for (; sent < frame.size(); ++sent) {
      if (send(fd, &frame[sent], 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(pause);
    }
    close(fd);
    return sent;
  }

  TempFolder temp;
  std::unique_ptr<InstanceListener> listener;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Handover> received;
};

TEST_F(SingleInstancePeers, ATricklingPeerHoldsUpNoLaunchAndIsCutOffAtItsFrameDeadline) {
  // A frame of 41 bytes: at a byte every 200 ms, 8 s; at a byte every half
  // deadline, far longer. Each byte comes well within a per-read deadline.
  const std::size_t frame_size = encode_handover({{"/usr/bin/app", "trickled"}, "/"}).size();
  std::size_t fast = 0;
  std::size_t slow = 0;
  std::latch connected(2);
  std::thread peer([&] { fast = trickle(200ms, connected); });
  std::thread idle([&] { slow = trickle(kHandoverDeadline / 2, connected); });
  connected.wait();
  // Real second launches while both peers hold their connections.
  for (const char* link : {"halvorine://open?path=/a", "halvorine://open?path=/b"}) {
    EXPECT_EQ(test_support::run({WEFT_SINGLE_INSTANCE_PEER, link}), 0) << link;
  }
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(received[0].args.back(), "halvorine://open?path=/a");
  EXPECT_EQ(received[1].args.back(), "halvorine://open?path=/b");
  peer.join();
  idle.join();
  // The listener closed both connections unheard: neither frame was whole by its
  // deadline.
  EXPECT_LT(fast, frame_size);
  EXPECT_LT(slow, frame_size);
  std::lock_guard lock(mutex);
  EXPECT_EQ(received.size(), 2u);
}

// Runs `args` to its end with its standard output and error together, as long as
// it takes, but no longer than `limit`: a launch still running then is ended and
// counts as one that hangs.
struct Ended {
  int exit_code = -1;
  std::string output;
};
std::optional<Ended> run_to_end(const std::vector<std::string>& args,
                                std::chrono::milliseconds limit) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<std::string> shell{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
  shell.insert(shell.end(), args.begin(), args.end());
  const pid_t pid = test_support::start(shell, out[1]);
  close(out[1]);
  Ended ended;
  const auto give_up_at = std::chrono::steady_clock::now() + limit;
  bool hangs = pid < 0;
  for (char buffer[4096]; !hangs;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(give_up_at - std::chrono::steady_clock::now());
    pollfd readable{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
      hangs = true;
      break;
    }
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;  // the end of its output: it has ended
    ended.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  if (pid < 0) return std::nullopt;
  if (hangs) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (hangs) return std::nullopt;
  ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

TEST_F(SingleInstancePeers, ALaunchThatCantTakeTheLockSaysSoAndEnds) {
  // Another process holding the lock, as a launch stopped in the middle of its claim
  // does: this one holds it through an open file of its own.
  const auto lock_path = temp.path() / "app.test.plugins.lock";
  const int held = open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Five seconds for the lock; a launch that waits on after a minute never ends.
  const auto ended = run_to_end({WEFT_SINGLE_INSTANCE_PEER, "halvorine://open?path=/a"}, 60s);
  close(held);
  ASSERT_TRUE(ended) << "the launch waited on for the lock";
  EXPECT_EQ(ended->exit_code, 4) << ended->output;
  EXPECT_EQ(ended->output, lock_path.string() + ": another launch still holds the lock\n");

  // Let go, the lock serves the next launch, which hands over.
  EXPECT_EQ(test_support::run({WEFT_SINGLE_INSTANCE_PEER, "halvorine://open?path=/b"}), 0);
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(received[0].args.back(), "halvorine://open?path=/b");
}

}  // namespace
}  // namespace weft::plugins
