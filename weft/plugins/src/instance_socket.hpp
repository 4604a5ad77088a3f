// The single instance's socket: the first launch listens on it, a later launch
// hands its hand-over to the listener.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "handover.hpp"

namespace weft::plugins {

/// How long a peer has for its whole hand-over frame, from its connection on.
inline constexpr std::chrono::milliseconds kHandoverDeadline{5000};
/// Peers served at once; later ones wait in the socket's backlog.
inline constexpr std::size_t kMaxPeers = 32;

/// Hears hand-overs on a thread of its own, until it goes. Each hand-over is
/// taken only from a peer of this user (SO_PEERCRED) and only when it is one
/// well-formed frame no longer than kMaxHandover, read whole within one
/// `deadline` from the connection on; anything else is dropped without effect.
/// Peers are served side by side, so a slow or idle one holds up nobody else.
/// The peer gets a one-byte acknowledgement after `receiver` has returned.
class InstanceListener {
 public:
  using Receiver = std::function<void(Handover handover)>;
  InstanceListener(int socket, std::filesystem::path path, ino_t inode, Receiver receiver,
                   std::chrono::milliseconds deadline = kHandoverDeadline);
  /// Stops hearing, and removes the socket file when it is still the one bound.
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  struct Peer;
  void run();
  void accept_peer(std::vector<Peer>& peers);
  /// Reads what `peer` has sent; false when it is done with, heard or dropped.
  bool read_from(Peer& peer);

  int socket_;
  std::filesystem::path path_;
  ino_t inode_;
  Receiver receiver_;
  std::chrono::milliseconds deadline_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

/// This launch handed its hand-over to the running instance.
struct HandedOver {};
/// Either this launch is the instance now, and listens, or it has handed over.
using Claim = std::variant<std::unique_ptr<InstanceListener>, HandedOver>;

/// Claims the instance named `name` in `folder` (the socket "{name}.sock" and its
/// lock "{name}.lock"). Under the lock, so that of two launches at once one
/// listens and the other hands over: connects to a running instance and hands
/// `mine` over; or, when none answers, removes a stale socket of this user and
/// listens, with `receiver` hearing later launches. `deadline` bounds the whole
/// claim both ways: this launch's wait for the lock, connecting, sending and waiting
/// for the acknowledgement, and each later launch's frame. A lock still held by
/// another launch at the deadline fails with "{lock}: another launch still holds the
/// lock".
base::Result<Claim> claim_instance(const std::filesystem::path& folder, std::string_view name,
                                   const Handover& mine, InstanceListener::Receiver receiver,
                                   std::chrono::milliseconds deadline = kHandoverDeadline);

/// Listens again as the instance named `name`, for an instance whose listener went
/// with a clean-up before an exit that didn't happen. Like claim_instance, but with
/// nothing to hand over: when another instance answers (a launch that came in the
/// meantime and is the instance now), that is the error.
base::Result<std::unique_ptr<InstanceListener>> resume_instance(
    const std::filesystem::path& folder, std::string_view name, InstanceListener::Receiver receiver,
    std::chrono::milliseconds deadline = kHandoverDeadline);

}  // namespace weft::plugins
