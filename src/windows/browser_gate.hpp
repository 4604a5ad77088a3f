// How often one app window may send web pages to the system browser.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "weft/app.hpp"
#include "weft/task.hpp"

namespace halvorine {

/// Without the user's click or key press, a window sends at most one page to
/// the browser in this long. Each page opened takes the user's focus away from
/// the app; a page that wants to be somewhere else without being asked needs
/// one such open per load, which takes longer than this, while a page that
/// opens them faster keeps the user from doing anything else.
inline constexpr std::chrono::seconds kBrowserOpenInterval{5};

/// One window's way to the browser, shared by its navigation and new-window
/// filters (copies share it). A page asked for by the user's own click or key
/// press goes at once and spends that input (weft::Window::take_user_activation);
/// without one, a page goes only when none went in the last
/// kBrowserOpenInterval. The others are dropped and counted: when the interval
/// ends, one app-log line gives their number. UI thread.
class BrowserGate {
 public:
  BrowserGate(weft::App app, std::string label);

  /// Whether a page may go to the browser now; a page that may not is counted.
  bool admit() const;

 private:
  struct State {
    bool resting = false;  // a page went less than kBrowserOpenInterval ago
    std::uint64_t dropped = 0;
  };
  /// Ends the interval that an open started, and reports what it dropped.
  static weft::Task<void> rest(weft::App app, std::string label, std::shared_ptr<State> state);

  weft::App app_;
  std::string label_;
  std::shared_ptr<State> state_;
};

}  // namespace halvorine
