// The single instance's socket: the first launch listens on it, a later launch
// hands its hand-over to the listener.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <variant>

#include "base/expected.hpp"
#include "handover.hpp"

namespace weft::plugins {

/// Hears hand-overs on a thread of its own, until it goes. Each hand-over is
/// taken only from a peer of this user (SO_PEERCRED) and only when it is one
/// well-formed frame no longer than kMaxHandover, read within a short deadline;
/// anything else is dropped without effect. The peer gets a one-byte
/// acknowledgement after `receiver` has returned.
class InstanceListener {
 public:
  using Receiver = std::function<void(Handover handover)>;
  InstanceListener(int socket, std::filesystem::path path, ino_t inode, Receiver receiver);
  /// Stops hearing, and removes the socket file when it is still the one bound.
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  void run();
  void serve(int connection);

  int socket_;
  std::filesystem::path path_;
  ino_t inode_;
  Receiver receiver_;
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
/// listens, with `receiver` hearing later launches.
base::Result<Claim> claim_instance(const std::filesystem::path& folder, std::string_view name,
                                   const Handover& mine, InstanceListener::Receiver receiver);

}  // namespace weft::plugins
