// The single instance's socket, with real sockets and real peers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "base/unique_fd.hpp"
#include "instance_socket.hpp"
#include "test_support/temp_folder.hpp"
#include "weft/process.hpp"

namespace weft::plugins {
namespace {

using test_support::TempFolder;
using namespace std::chrono_literals;

class InstanceSocket : public ::testing::Test {
 protected:
  // Keeps the folder, and so the socket in it, to the owner. DropsAPeerOfAnotherUser later widens
  // it to 0755 so that only the listener's own peer check can turn the other user away.
  void SetUp() override { chmod(temp.path().c_str(), 0700); }

  // The receiver of the listening instance.
  void heard(Handover handover) {
    // Guards `received` against `wait_for` reading it at the same time, since the receiver may run
    // on a thread other than the test's.
    std::lock_guard lock(mutex);
    received.push_back(std::move(handover));
    // Wakes `wait_for`, which rechecks the count under the lock.
    changed.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // Gives false once 10 s pass with fewer than `count` hand-overs. The predicate also covers
    // hand-overs that arrived before the wait began, and spurious wake-ups.
    return changed.wait_for(lock, 10s, [&] { return received.size() >= count; });
  }
  std::unique_ptr<InstanceListener> listen() {
    // The claim's result holds either a listener, when this claim is the first, or a hand-over to
    // an instance already listening; its error side carries a text.
    auto claim = claim_instance(temp.path(), "app", {{"first"}, "/"},
                                [this](Handover handover) { heard(std::move(handover)); });
    // A failed claim and a claim that handed over both give an empty pointer, so callers only have
    // to check for null.
    if (!claim || !std::holds_alternative<std::unique_ptr<InstanceListener>>(*claim)) return {};
    return std::move(std::get<std::unique_ptr<InstanceListener>>(*claim));
  }
  // A raw peer: sends `bytes`, then reads until the listener closes; true when
  // it got the acknowledgement.
  bool send_raw(const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf bounds the copy by sun_path's size and terminates it, so a longer path would be cut
    // short rather than overrun the buffer.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path().c_str());
    // With no socket file, or nobody listening on it, the peer counts as unacknowledged.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return false;
    }
    // MSG_NOSIGNAL turns a write to a connection the listener already closed into an error rather
    // than a SIGPIPE that would end the test process. The result is ignored because only the
    // acknowledgement decides.
    static_cast<void>(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    // Half-closing marks the end of the frame, so the listener sees end of input after the last
    // byte; for the empty case it sees it at once.
    shutdown(fd, SHUT_WR);
    char ack = 0;
    // The acknowledgement is a single byte; a close without it makes recv give 0, so the result is
    // false.
    const bool acknowledged = recv(fd, &ack, 1, 0) == 1;
    close(fd);
    return acknowledged;
  }
  // The socket lies in the given folder, named after the instance name with ".sock", as "app"
  // gives "app.sock".
  std::filesystem::path socket_path() const { return temp.path() / "app.sock"; }

  TempFolder temp;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Handover> received;
};

TEST_F(InstanceSocket, ALaterClaimHandsOverToTheListener) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  struct stat info {};
  ASSERT_EQ(lstat(socket_path().c_str(), &info), 0);
  // Masking with 0777 drops the file-type bits, leaving only the permissions: read and write for
  // the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const Handover second{{"/usr/bin/app", "halvorine://open?path=/p"}, "/home/me"};
  // This receiver is never called: the claim hands over instead of listening.
  auto claim = claim_instance(temp.path(), "app", second, [](Handover) {});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));
  // Delivery runs apart from the claim's return, so the test waits for it.
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(received.front(), second);
}

TEST_F(InstanceSocket, DropsAnythingButAWellFormedHandOverAndListensOn) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  const std::string good = encode_handover({{"a"}, "/"});
  const std::pair<const char*, std::string> cases[] = {
      {"nothing", ""},
      {"noise", "GET / HTTP/1.1\r\n\r\n"},
      {"a length past the limit", std::string("\x7f\xff\xff\xff", 4) + "x"},
      {"a cut frame", good.substr(0, good.size() - 1)},
      {"a malformed body", std::string("\0\0\0\4", 4) + std::string("\0\0\0\0", 4)},
  };
  // None of these may earn an acknowledgement; `why` names the failing case.
  for (const auto& [why, bytes] : cases) EXPECT_FALSE(send_raw(bytes)) << why;
  // After all the bad peers, the listener still takes a good frame, which shows it kept listening.
  EXPECT_TRUE(send_raw(good));
  ASSERT_TRUE(wait_for(1));
  // Exactly one hand-over: none of the rejected frames reached the receiver.
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(received.front(), (Handover{{"a"}, "/"}));
}

TEST_F(InstanceSocket, RecoversTheSocketOfADeadInstance) {
  // A socket file that nobody listens on any more.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path().c_str());
  // bind leaves a socket file on disk, and closing without ever listening leaves it with nobody
  // behind it, which is the state a dead instance leaves.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  auto listener = listen();
  ASSERT_TRUE(listener);
  EXPECT_TRUE(send_raw(encode_handover({{"b"}, "/"})));
  // Destroying the listener must unlink its socket file.
  listener.reset();
  EXPECT_FALSE(std::filesystem::exists(socket_path())) << "the listener cleans up after itself";
}

TEST_F(InstanceSocket, ResumingListensAgainButNeverBesideAnotherInstance) {
  // Resuming listens without a hand-over of its own to make, so the first frame heard comes from
  // the raw peer.
  auto resumed = resume_instance(temp.path(), "app",
                                 [this](Handover handover) { heard(std::move(handover)); });
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_TRUE(send_raw(encode_handover({{"c"}, "/"})));
  ASSERT_TRUE(wait_for(1));

  // While it listens, a second resume finds it and hands nothing over.
  auto beside = resume_instance(temp.path(), "app", [](Handover) {});
  // A resume that finds a live listener fails rather than replacing it, and the first instance
  // goes on hearing frames.
  ASSERT_FALSE(beside);
  EXPECT_EQ(beside.error(), socket_path().string() + ": another instance listens there");
  EXPECT_TRUE(send_raw(encode_handover({{"d"}, "/"})));
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(received, (std::vector<Handover>{{{"c"}, "/"}, {{"d"}, "/"}}));
}

TEST_F(InstanceSocket, LeavesAFileInTheWayAlone) {
  std::ofstream(socket_path()) << "mine";
  // A regular file at the socket's path makes the claim fail, and the file is not removed.
  auto claim = claim_instance(temp.path(), "app", {{}, "/"}, [](Handover) {});
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error(), socket_path().string() + " is in the way");
  EXPECT_TRUE(std::filesystem::exists(socket_path()));
}

TEST_F(InstanceSocket, AClaimWaitsOnASilentInstanceNoLongerThanItsDeadline) {
  // A socket that listens but never takes a connection off its backlog.
  const auto silent = [&](int backlog) {
    // Binds and listens but never accepts. On failure it gives an empty descriptor, which the
    // `held.front()` check reports.
    base::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path().c_str());
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), backlog) != 0) {
      return std::pair{base::UniqueFd(), address};
    }
    return std::pair{std::move(fd), address};
  };
  const struct {
    const char* why;
    std::function<std::vector<base::UniqueFd>()> arrange;
    std::string error;
  } cases[] = {
      {"an instance that never acknowledges",
       [&] {
         std::vector<base::UniqueFd> held;
         // With room in the backlog, the claim's connect succeeds but no acknowledgement ever
         // comes, so the claim ends at its deadline with ETIMEDOUT.
         held.push_back(std::move(silent(8).first));
         return held;
       },
       "the running instance didn't take the hand-over: " + os_error_text(ETIMEDOUT)},
      {"an instance whose backlog is full",
       [&] {
         std::vector<base::UniqueFd> held;
         // A backlog of 0 fills after very few connections; the loop keeps connecting without
         // blocking until connect refuses.
         auto [listening, address] = silent(0);
         held.push_back(std::move(listening));
         for (;;) {
           base::UniqueFd waiting(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
           if (connect(waiting.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
             break;
           }
           // Each accepted connection is kept open in `held`, so the backlog stays full when the
           // claim connects and its own connect fails with EAGAIN.
           held.push_back(std::move(waiting));
         }
         return held;
       },
       socket_path().string() + ": " + os_error_text(EAGAIN)},
  };
  for (const auto& c : cases) {
    // `held` keeps the silent socket and its queued peers alive for the whole claim.
    const auto held = c.arrange();
    ASSERT_TRUE(held.front()) << c.why;
    const auto claim = claim_instance(
        temp.path(), "app", {{"x"}, "/"}, [](Handover) {}, 300ms);
    ASSERT_FALSE(claim) << c.why;
    EXPECT_EQ(claim.error(), c.error) << c.why;
    // bind fails on a path that already exists, so the next case needs the socket file gone.
    std::filesystem::remove(socket_path());
  }
  // Each claim that gave up let go of the lock: the next one listens.
  EXPECT_TRUE(listen());
}

TEST_F(InstanceSocket, DropsAPeerOfAnotherUser) {
  // Changing to another user takes root, so other runs skip the test.
  if (getuid() != 0) GTEST_SKIP() << "needs root to be another user";
  auto listener = listen();
  ASSERT_TRUE(listener);
  // Let everybody reach the socket, so that only the listener's own check stands.
  chmod(temp.path().c_str(), 0755);
  chmod(socket_path().c_str(), 0666);
  const std::string frame = encode_handover({{"intruder"}, "/"});
  const pid_t child = fork();
  if (child == 0) {
    // Exit status 2 means the uid change failed, which the parent also counts as a failure since
    // it expects 0.
    if (setuid(65534) != 0) _exit(2);
    // _exit skips the atexit handlers and static destructors the forked copy shares with the
    // parent. Status 1 means the other user was acknowledged.
    _exit(send_raw(frame) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user got an acknowledgement";
  EXPECT_TRUE(send_raw(encode_handover({{"me"}, "/"})));
  ASSERT_TRUE(wait_for(1));
  // The first hand-over heard is the owner's, so the intruder's frame never reached the receiver.
  EXPECT_EQ(received.front().args, std::vector<std::string>{"me"});
}

}  // namespace
}  // namespace weft::plugins
