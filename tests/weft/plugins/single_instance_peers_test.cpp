// The running instance and real second launches while a peer of the same user
// holds a connection open, trickling its frame.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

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

}  // namespace
}  // namespace weft::plugins
