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
#include "url/url.hpp"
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

/// `text` with every control character escaped, so that it can't start a line of
/// its own: line feed, carriage return and tab as "\n", "\r", "\t", the other C0
/// characters and DEL as "\xHH", U+2028 and U+2029 as "\u2028" and "\u2029".
/// Everything else, a backslash included, stays as it is.
std::string escape_log_text(std::string_view text);

/// One line of the app log: "{seconds} [{target}] {message}\n" with the whole
/// seconds since 1970-01-01 UTC at `now` (0 for a clock before then) and the
/// message escaped by escape_log_text, so that a line is always one event.
std::string log_line(std::chrono::system_clock::time_point now, std::string_view target,
                     std::string_view message);

/// Appends log_line(now, target, message) to the file at `path`, creating its
/// folders. Each call opens, writes one whole line with a single append and
/// closes. Every failure is ignored.
void write_log_line(const std::filesystem::path& path, std::string_view target,
                    std::string_view message);

/// `address` as the log shows it: its password, when it has one, replaced by "***".
std::string address_for_log(const url::Url& address);

/// write_log_line with the target "app", when `desktop` has a log path.
void log_app(const Desktop& desktop, std::string_view message);

/// The fault hook: logs "panic: {}" with the fault's description, when there is a
/// log path, then calls `previous`. A fault with a message is one entry of two
/// lines: the location ending in ":", then the message, each escaped on its own.
weft::FaultHook log_panic(weft::App app, weft::FaultHook previous);

/// Runs "window.dispatchEvent(new Event({}))" with `name` as a JSON string in every
/// window that shows a page of the Site. Any thread.
void broadcast_page_event(const weft::App& app, std::string_view name);

}  // namespace halvorine
