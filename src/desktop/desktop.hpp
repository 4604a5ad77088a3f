// The one application state, the app log and page events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "main/site.hpp"
#include "sign_in/sign_in.hpp"
#include "updates/pending_update.hpp"
#include "weft/app.hpp"
#include "weft/fault.hpp"

namespace halvorine {

/// Labels of the windows whose graceful close has begun; a label is never removed.
class ClosingLabels {
 public:
  /// Inserts `label`; false when it was there already.
  bool insert(const std::string& label);
  bool contains(const std::string& label) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> labels_;
};

/// Built once by setup and managed by the framework for the rest of the process.
/// Each lock guards a single read or write and is never held across a call out.
struct Desktop {
  Desktop(Site site, std::optional<std::filesystem::path> log_path);

  const Site site;
  SignIn sign_in;
  updates::PendingUpdate update;
  /// Full path of "app.log"; absent means nothing is logged anywhere.
  const std::optional<std::filesystem::path> log_path;
  ClosingLabels closing;
  /// Requests to open an app window so far.
  std::atomic<std::uint64_t> windows_opened{0};
};

/// One line of the app log: "{seconds} [{target}] {message}\n" with the whole
/// seconds since 1970-01-01 UTC at `now` (0 for a clock before then).
std::string log_line(std::chrono::system_clock::time_point now, std::string_view target,
                     std::string_view message);

/// Appends "{seconds} [{target}] {message}\n" to the file at `path`, creating its
/// folders. Each call opens, writes one whole line with a single append and
/// closes. Every failure is ignored.
void write_log_line(const std::filesystem::path& path, std::string_view target,
                    std::string_view message);

/// write_log_line with the target "app", when `desktop` has a log path.
void log_app(const Desktop& desktop, std::string_view message);

/// The fault hook: logs "panic: {}" with the fault's description, when there is a
/// log path, then calls `previous`.
weft::FaultHook log_panic(weft::App app, weft::FaultHook previous);

/// Runs "window.dispatchEvent(new Event({}))" with `name` as a JSON string in every
/// window that shows a page of the Site. Any thread.
void broadcast_page_event(const weft::App& app, std::string_view name);

}  // namespace halvorine
