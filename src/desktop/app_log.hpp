// The app log: one file of timestamped lines that stays readable and bounded
// whatever pages, links or servers hand it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace halvorine {

/// How far the log lets outside input take it.
struct AppLogLimits {
  /// Bytes of one slot (a message, or a piece of a fault's entry) that are kept;
  /// the rest is replaced by "… [{n} bytes cut]".
  std::size_t slot_bytes = 4096;
  /// Once the file holds this many bytes, it becomes "app.log.1" (replacing the
  /// one before) and a new file starts.
  std::uintmax_t file_bytes = std::uintmax_t{8} << 20;
  /// While the same message keeps coming, how often at most a line tells how
  /// many times it came since the last such line.
  std::chrono::seconds repeat_summary_every{60};
};

/// `text` with every control character escaped, so that it can't start a line of
/// its own: line feed, carriage return and tab as "\n", "\r", "\t", the other C0
/// characters and DEL as "\xHH", U+2028 and U+2029 as "\u2028" and "\u2029".
/// Each byte that is not part of valid UTF-8 becomes "\xHH" as well. Everything
/// else, a backslash included, stays as it is.
std::string escape_log_text(std::string_view text);

/// `text` as one slot of the log: when longer than `slot_bytes`, its first bytes
/// up to that bound (never half a character) followed by "… [{n} bytes cut]",
/// where n counts the bytes left out; then escaped by escape_log_text.
std::string log_slot(std::string_view text, std::size_t slot_bytes);

/// One line of the app log: "{seconds} [{target}] {message}\n" with the whole
/// seconds since 1970-01-01 UTC at `now` (0 for a clock before then) and the
/// message as one slot of the default limits, so that a line is always one event.
std::string log_line(std::chrono::system_clock::time_point now, std::string_view target,
                     std::string_view message);

/// The app log of one process, target "app". Writing changes nothing that the
/// app reads back, so every method is const. Every method may be called from
/// any thread; entries of different threads reach the file whole, in the order
/// they took the log's lock. Nothing ever fails: a folder that can't be made, a
/// file that can't be opened, written or renamed loses the entry silently.
class AppLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  /// A log at `path`, or one that writes nothing when `path` is absent.
  explicit AppLog(std::optional<std::filesystem::path> path, AppLogLimits limits = {},
                  Clock clock = std::chrono::system_clock::now);
  /// Tells how many times the last message came, when that is still untold.
  ~AppLog();
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  /// Full path of "app.log"; absent means nothing is logged anywhere.
  const std::optional<std::filesystem::path>& path() const { return path_; }

  /// Appends one line with `message`. A message equal to the one before (after
  /// its cut) is not written again but counted: "last message repeated {n} more
  /// times" ("time" for one) goes out before the next different entry, and every
  /// repeat_summary_every while the same one keeps coming.
  void write(std::string_view message) const;

  /// Appends a fault's entry: "panic: {description}", and when the fault carries
  /// a message, ":" and a second line with the message alone (each its own slot).
  void write_fault(std::string_view description, const std::optional<std::string>& message) const;

  /// Tells how many times the last message came, when that is still untold: for
  /// the end of a run, where no later entry will.
  void tell_repeats() const;

 private:
  // Writes `body` (an entry without its time), or counts it when it repeats.
  void add(std::string body) const;
  // Appends a summary of the counted repeats, when there are any; the lock held.
  void tell_repeats_at(std::chrono::system_clock::time_point now) const;
  void append(std::chrono::system_clock::time_point now, std::string_view body) const;

  const std::optional<std::filesystem::path> path_;
  const AppLogLimits limits_;
  const Clock clock_;

  mutable std::mutex mutex_;
  // The last entry written, how often it came again since and when that was
  // last told.
  mutable std::string last_body_;
  mutable std::uint64_t untold_repeats_ = 0;
  mutable std::chrono::system_clock::time_point last_told_{};
};

}  // namespace halvorine
