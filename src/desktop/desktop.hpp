// The one application state: the record the framework manages for the whole
// process, holding each feature's state (the Site, the sign-in's slots, the
// waiting update, the app log, the windows whose close has begun), each behind
// its own methods and locks; and the log helpers that need it, the fault hook
// among them. Page events are in page_events.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "desktop/app_log.hpp"
#include "shared/site.hpp"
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
  /// The app log at the full path of "app.log"; without a path nothing is logged
  /// anywhere.
  AppLog log;
  ClosingLabels closing;
  /// Requests to open an app window so far.
  std::atomic<std::uint64_t> windows_opened{0};
};

/// `address` as the log shows it: its password, when it has one, replaced by "***".
std::string address_for_log(const url::Url& address);

/// Writes `message` to the app log of `desktop`.
void log_app(const Desktop& desktop, std::string_view message);

/// The fault hook: logs "panic: {}" with the fault's description, when there is a
/// log path, then calls `previous`. A fault with a message is one entry of two
/// lines: the location ending in ":", then the message (AppLog::write_fault).
weft::FaultHook log_panic(weft::App app, weft::FaultHook previous);

}  // namespace halvorine
