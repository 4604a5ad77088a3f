#include "instance_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "weft/process.hpp"

namespace weft::plugins {

namespace {

// One file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

base::Unexpected<std::string> os_error(const std::string& what) {
  return base::unexpected(what + ": " + os_error_text(errno));
}

void set_deadline(int fd, int seconds) {
  const timeval limit{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool read_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = recv(fd, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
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

constexpr int kDeadlineSeconds = 5;

base::Result<void> hand_over(int fd, const Handover& mine) {
  set_deadline(fd, kDeadlineSeconds);
  if (!peer_is_this_user(fd)) {
    return base::unexpected(std::string("the running instance belongs to another user"));
  }
  const std::string frame = encode_handover(mine);
  char acknowledged = 0;
  if (!write_all(fd, frame.data(), frame.size()) || !read_all(fd, &acknowledged, 1)) {
    return os_error("the running instance didn't take the hand-over");
  }
  return {};
}

}  // namespace

InstanceListener::InstanceListener(int socket, std::filesystem::path path, ino_t inode,
                                   Receiver receiver)
    : socket_(socket), path_(std::move(path)), inode_(inode), receiver_(std::move(receiver)) {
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
  pollfd watched[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    if (poll(watched, wake_[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) != 0) {
      Fd connection(accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC));
      if (connection) serve(connection.get());
    }
  }
}

void InstanceListener::serve(int connection) {
  // The user check comes before anything is read from the peer.
  if (!peer_is_this_user(connection)) return;
  set_deadline(connection, kDeadlineSeconds);
  char head[4];
  if (!read_all(connection, head, sizeof head)) return;
  std::size_t size = 0;
  for (char byte : head) size = (size << 8) | static_cast<unsigned char>(byte);
  if (size > kMaxHandover) return;
  std::string body(size, '\0');
  if (!read_all(connection, body.data(), size)) return;
  auto handover = decode_handover(body);
  if (!handover) return;
  receiver_(std::move(*handover));
  const char acknowledged = 1;
  write_all(connection, &acknowledged, 1);
}

base::Result<Claim> claim_instance(const std::filesystem::path& folder, std::string_view name,
                                   const Handover& mine, InstanceListener::Receiver receiver) {
  const auto socket_path = folder / (std::string(name) + ".sock");
  const auto lock_path = folder / (std::string(name) + ".lock");
  if (socket_path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return base::unexpected(socket_path.string() + ": the path is too long for a socket");
  }
  Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return os_error(lock_path.string());
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return os_error(lock_path.string());
  }
  const sockaddr_un address = address_of(socket_path);
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);

  Fd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!peer) return os_error("socket");
  if (connect(peer.get(), generic, sizeof address) == 0) {
    auto done = hand_over(peer.get(), mine);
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
  Fd listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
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
                                                  std::move(receiver)));
}

}  // namespace weft::plugins
