#include "exit_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <utility>

#include "weft/process.hpp"

namespace weft {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handler may touch: lock-free atomics only.
std::atomic<int> first_caught{0};
std::atomic<int> wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void set_action(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The three exclude each other, so one handler runs at a time; SA_RESTART
  // spares every blocking call elsewhere an EINTR.
  for (const int other : kSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void on_exit_signal(int signal) {
  const int saved_errno = errno;
  int none = 0;
  if (first_caught.compare_exchange_strong(none, signal)) {
    const auto byte = static_cast<unsigned char>(signal);
    static_cast<void>(::write(wake_fd.load(), &byte, 1));
  } else {
    // Asked again while ending: the default action, now. The signal is blocked
    // while its handler runs and strikes as the handler returns.
    set_action(signal, SIG_DFL);
    ::raise(signal);
  }
  errno = saved_errno;
}

void listen(int read_end, const std::function<void(int)>& on_signal) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = ::read(read_end, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    on_signal(byte);
  }
}

}  // namespace

ExitSignals::ExitSignals(base::UniqueFd read_end, base::UniqueFd write_end)
    : read_end_(std::move(read_end)), write_end_(std::move(write_end)) {}

base::Result<std::unique_ptr<ExitSignals>> ExitSignals::install(
    std::function<void(int signal)> on_signal) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return base::unexpected(os_error_text(errno));
  // A handler must never block, however unlikely a full pipe is.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  std::unique_ptr<ExitSignals> signals(
      new ExitSignals(base::UniqueFd(ends[0]), base::UniqueFd(ends[1])));
  try {
    signals->listener_ =
        std::thread([read_end = signals->read_end_.get(), on_signal = std::move(on_signal)] {
          listen(read_end, on_signal);
        });
  } catch (const std::system_error& error) {
    return base::unexpected(os_error_text(error.code().value()));
  }
  first_caught = 0;
  wake_fd = signals->write_end_.get();
  for (const int signal : kSignals) set_action(signal, on_exit_signal);
  return signals;
}

ExitSignals::~ExitSignals() {
  for (const int signal : kSignals) set_action(signal, SIG_DFL);
  wake_fd = -1;
  // The listener reads the end of the pipe and stops; the read end closes after it.
  write_end_ = base::UniqueFd();
  if (listener_.joinable()) listener_.join();
}

int ExitSignals::caught() const {
  return first_caught.load();
}

void end_by_signal(int signal) {
  // Not fflush(nullptr): that waits for every stream's lock, and a thread blocked
  // reading standard input holds that one for good.
  std::fflush(stdout);
  std::fflush(stderr);
  set_action(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace weft
