#include "instance_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/unique_fd.hpp"
#include "weft/process.hpp"

namespace weft::plugins {

namespace {

base::Unexpected<std::string> os_error(const std::string& what) {
  return base::unexpected(what + ": " + os_error_text(errno));
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll(), rounded up; 0 once it has passed.
int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

// Waits for `events` on `fd` until `deadline`; false, with errno set, when it
// passed first.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int left = milliseconds_left(deadline);
    pollfd watched{fd, events, 0};
    const int ready = left == 0 ? 0 : poll(&watched, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) errno = ETIMEDOUT;
    return ready > 0;
  }
}

bool send_all_by(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t put = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      data.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool receive_byte_by(int fd, char& byte, Clock::time_point deadline) {
  for (;;) {
    const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
    if (got == 1) return true;
    if (got == 0) {
      errno = ECONNRESET;
      return false;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLIN, deadline)) return false;
      continue;
    }
    return false;
  }
}

// Takes `fd`'s exclusive lock by `deadline`; false, with errno set, when it can't.
// The lock is held only while a launch decides whether it is the instance: a holder
// that keeps it longer is stuck (stopped, or hung), and waiting on it would hang this
// launch with it.
bool lock_by(int fd, Clock::time_point deadline) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const int left = milliseconds_left(deadline);
    if (left == 0) {
      errno = EWOULDBLOCK;
      return false;
    }
    // A few tries within the first milliseconds, where a lock held for a hand-over is
    // let go, then a steady few a second.
    std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(left)));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

constexpr std::size_t kLengthBytes = 4;

// The body length that a frame's first four bytes give.
std::size_t body_length(std::string_view frame) {
  std::size_t size = 0;
  for (char byte : frame.substr(0, kLengthBytes))
    size = (size << 8) | static_cast<unsigned char>(byte);
  return size;
}

base::Result<void> hand_over(int fd, const Handover& mine, Clock::time_point deadline) {
  if (!peer_is_this_user(fd)) {
    return base::unexpected(std::string("the running instance belongs to another user"));
  }
  const std::string frame = encode_handover(mine);
  char acknowledged = 0;
  if (!send_all_by(fd, frame, deadline) || !receive_byte_by(fd, acknowledged, deadline)) {
    return os_error("the running instance didn't take the hand-over");
  }
  return {};
}

}  // namespace

// One peer being heard: the bytes of its frame so far, length first.
struct InstanceListener::Peer {
  base::UniqueFd connection;
  Clock::time_point deadline;
  std::string frame;
};

InstanceListener::InstanceListener(int socket, std::filesystem::path path, ino_t inode,
                                   Receiver receiver, std::chrono::milliseconds deadline)
    : socket_(socket),
      path_(std::move(path)),
      inode_(inode),
      receiver_(std::move(receiver)),
      deadline_(deadline) {
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

InstanceListener::~InstanceListener() {
  const char stop = 1;
  if (wake_[1] >= 0) static_cast<void>(write(wake_[1], &stop, 1));
  if (thread_.joinable()) thread_.join();
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
  close(socket_);
  struct stat info {};
  if (lstat(path_.c_str(), &info) == 0 && info.st_ino == inode_) unlink(path_.c_str());
}

void InstanceListener::run() {
  std::vector<Peer> peers;
  for (;;) {
    // Past kMaxPeers, new peers wait in the backlog until one is done with.
    const bool room = peers.size() < kMaxPeers;
    std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {room ? socket_ : -1, POLLIN, 0}};
    std::optional<Clock::time_point> earliest;
    for (const Peer& peer : peers) {
      watched.push_back({peer.connection.get(), POLLIN, 0});
      if (!earliest || peer.deadline < *earliest) earliest = peer.deadline;
    }
    const int timeout = earliest ? milliseconds_left(*earliest) : -1;
    if (poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) return;
    const Clock::time_point now = Clock::now();
    std::vector<Peer> going_on;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      const bool heard = watched[i + 2].revents == 0 || read_from(peers[i]);
      if (heard && now < peers[i].deadline) going_on.push_back(std::move(peers[i]));
    }
    peers = std::move(going_on);
    if ((watched[1].revents & POLLIN) != 0) accept_peer(peers);
  }
}

void InstanceListener::accept_peer(std::vector<Peer>& peers) {
  base::UniqueFd connection(accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  // The user check comes before anything is read from the peer.
  if (!connection || !peer_is_this_user(connection.get())) return;
  peers.push_back(Peer{std::move(connection), Clock::now() + deadline_, {}});
}

bool InstanceListener::read_from(Peer& peer) {
  // Only as much as the frame still needs: its length first, then its body.
  std::size_t wanted = kLengthBytes;
  if (peer.frame.size() >= kLengthBytes) wanted += body_length(peer.frame);
  char buffer[16384];
  const std::size_t asked = std::min(sizeof buffer, wanted - peer.frame.size());
  const ssize_t got = recv(peer.connection.get(), buffer, asked, 0);
  if (got < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (got == 0) return false;
  peer.frame.append(buffer, static_cast<std::size_t>(got));
  if (peer.frame.size() < kLengthBytes) return true;
  const std::size_t size = body_length(peer.frame);
  if (size > kMaxHandover) return false;
  if (peer.frame.size() < kLengthBytes + size) return true;
  auto handover = decode_handover(std::string_view(peer.frame).substr(kLengthBytes));
  if (!handover) return false;
  receiver_(std::move(*handover));
  const char acknowledged = 1;
  static_cast<void>(send(peer.connection.get(), &acknowledged, 1, MSG_NOSIGNAL | MSG_DONTWAIT));
  return false;
}

namespace {

// claim_instance, and with no hand-over of its own resume_instance.
base::Result<Claim> claim(const std::filesystem::path& folder, std::string_view name,
                          const Handover* mine, InstanceListener::Receiver receiver,
                          std::chrono::milliseconds deadline) {
  const auto socket_path = folder / (std::string(name) + ".sock");
  const auto lock_path = folder / (std::string(name) + ".lock");
  if (socket_path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return base::unexpected(socket_path.string() + ": the path is too long for a socket");
  }
  // One deadline for the whole claim: the lock, the connection and the hand-over.
  const Clock::time_point claim_by = Clock::now() + deadline;
  base::UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return os_error(lock_path.string());
  if (!lock_by(lock.get(), claim_by)) {
    if (errno == EWOULDBLOCK) {
      return base::unexpected(lock_path.string() + ": another launch still holds the lock");
    }
    return os_error(lock_path.string());
  }
  const sockaddr_un address = address_of(socket_path);
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);

  base::UniqueFd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!peer) return os_error("socket");
  // A connect waits while the listener's backlog is full, but only as long as the
  // socket's send timeout, which is what is left of the deadline (never 0, which
  // would wait for ever).
  const long long left_ms = std::max(milliseconds_left(claim_by), 1);
  const timeval limit{static_cast<time_t>(left_ms / 1000),
                      static_cast<suseconds_t>(left_ms % 1000 * 1000)};
  setsockopt(peer.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connect(peer.get(), generic, sizeof address) == 0) {
    if (mine == nullptr) {
      return base::unexpected(socket_path.string() + ": another instance listens there");
    }
    auto done = hand_over(peer.get(), *mine, claim_by);
    if (!done) return base::unexpected(done.error());
    return Claim(HandedOver{});
  }
  if (errno != ECONNREFUSED && errno != ENOENT) return os_error(socket_path.string());

  // Nobody listens: the socket, if any, was left by an instance that died.
  struct stat info {};
  if (lstat(socket_path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode) || info.st_uid != getuid()) {
      return base::unexpected(socket_path.string() + " is in the way");
    }
    if (unlink(socket_path.c_str()) != 0) return os_error(socket_path.string());
  }
  base::UniqueFd listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listening) return os_error("socket");
  if (bind(listening.get(), generic, sizeof address) != 0) return os_error(socket_path.string());
  // The folder already keeps others out; the socket's own mode says it again.
  if (chmod(socket_path.c_str(), 0600) != 0 || listen(listening.get(), 16) != 0 ||
      lstat(socket_path.c_str(), &info) != 0) {
    const auto failed = os_error(socket_path.string());
    unlink(socket_path.c_str());
    return failed;
  }
  return Claim(std::make_unique<InstanceListener>(listening.release(), socket_path, info.st_ino,
                                                  std::move(receiver), deadline));
}

}  // namespace

base::Result<Claim> claim_instance(const std::filesystem::path& folder, std::string_view name,
                                   const Handover& mine, InstanceListener::Receiver receiver,
                                   std::chrono::milliseconds deadline) {
  return claim(folder, name, &mine, std::move(receiver), deadline);
}

base::Result<std::unique_ptr<InstanceListener>> resume_instance(
    const std::filesystem::path& folder, std::string_view name, InstanceListener::Receiver receiver,
    std::chrono::milliseconds deadline) {
  auto claimed = claim(folder, name, nullptr, std::move(receiver), deadline);
  if (!claimed) return base::unexpected(std::move(claimed).error());
  return std::move(std::get<std::unique_ptr<InstanceListener>>(*claimed));
}

}  // namespace weft::plugins
