// The signals by which the system asks a program to end: SIGTERM (a session
// manager, `systemctl stop`, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP
// (the terminal went away). Private to the framework.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "base/expected.hpp"
#include "base/unique_fd.hpp"

namespace weft {

/// Catches SIGTERM, SIGINT and SIGHUP for as long as it lives. The handler does
/// only what is safe in a handler: it notes the first signal and wakes a thread
/// of this object's, and that thread calls `on_signal` with it, once. A signal
/// after the first ends the process there and then by its default action, so an
/// exit that hangs, or a user who won't wait for it, is never stuck. Signal
/// dispositions belong to the whole process: one object at a time.
class ExitSignals {
 public:
  /// Installs the handlers; fails, with the system's error, when the wake-up
  /// pipe or the thread can't be made, and then nothing is installed.
  static base::Result<std::unique_ptr<ExitSignals>> install(
      std::function<void(int signal)> on_signal);
  /// Puts the default actions back: from now on each of the signals ends the
  /// process at once.
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

  /// The first signal caught so far, or 0. Any thread.
  int caught() const;

 private:
  ExitSignals(base::UniqueFd read_end, base::UniqueFd write_end);

  // Declared before the listener, so that they go after it: it reads the read end
  // until the write end closes.
  base::UniqueFd read_end_;
  base::UniqueFd write_end_;
  std::thread listener_;
};

/// Ends the process by `signal` with its default action, as if nothing had
/// caught it, so that its parent learns why it ended. Standard output and
/// standard error are flushed first. Returns only when the signal is blocked on this thread.
void end_by_signal(int signal);

}  // namespace weft
