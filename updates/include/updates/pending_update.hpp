// The waiting update: at most one downloaded, verified update with its installer
// bytes, kept in memory until it is installed or the process ends.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/expected.hpp"
#include "updates/byte_buffer.hpp"
#include "updates/install.hpp"
#include "updates/update.hpp"

namespace halvorine::updates {

/// Starts the installer of `update` from `bytes`; on success the process has
/// ended and this does not return.
using Installer =
    std::function<base::Result<void>(const Update& update, std::span<const std::uint8_t> bytes)>;

class PendingUpdate {
 public:
  /// `installer` is what install() runs; tests pass one that ends no process.
  explicit PendingUpdate(Installer installer = install_update);

  /// A copy of the waiting update's version text, or nothing. Changes nothing.
  std::optional<std::string> ready() const;
  /// Replaces whatever waits with `update` and its bytes.
  void store(Update update, ByteBuffer bytes);
  /// Takes the waiting update out and runs its installer with `relaunch`. Nothing
  /// waiting: success, nothing done. A failure puts the update back and gives the
  /// installer's text.
  base::Result<void> install(bool relaunch);

 private:
  Installer installer_;
  mutable std::mutex mutex_;
  std::optional<std::pair<Update, ByteBuffer>> slot_;
};

}  // namespace halvorine::updates
