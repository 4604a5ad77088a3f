/*
 * Limits how often one window opens pages in the system browser. admit lets a page through on a
 * user activation or when no interval is running. Each page that starts an interval also spawns a
 * detached rest task, which clears the interval after kBrowserOpenInterval and logs how many pages
 * were dropped meanwhile.
 */
#include "windows/browser_gate.hpp"

#include <utility>

#include "desktop/desktop.hpp"
#include "weft/window.hpp"

namespace halvorine {

weft::Task<void> BrowserGate::rest(weft::App app, std::string label, std::shared_ptr<State> state) {
  co_await weft::sleep(app, kBrowserOpenInterval);
  co_await weft::on_ui(app, [&] {
    state->resting = false;
    // Reset to zero so that the next interval counts afresh.
    const std::uint64_t dropped = std::exchange(state->dropped, 0);
    if (dropped == 0) return;
    log_app(app.state<Desktop>(), "not opening " + std::to_string(dropped) +
                                      " more pages from window " + label +
                                      " in the browser: at most one every " +
                                      std::to_string(kBrowserOpenInterval.count()) +
                                      " seconds without a click or key press");
  });
}

BrowserGate::BrowserGate(weft::App app, std::string label)
    : app_(std::move(app)), label_(std::move(label)), state_(std::make_shared<State>()) {}

bool BrowserGate::admit() const {
  // Taken first, so a click admits its page even during an interval.
  const bool asked = weft::Window(app_, label_).take_user_activation();
  if (!asked && state_->resting) {
    ++state_->dropped;
    return false;
  }
  // A page the user asked for starts the interval too, so that a click buys one
  // page and not one more besides.
  if (!state_->resting) {
    state_->resting = true;
    weft::spawn(app_, rest(app_, label_, state_));
  }
  return true;
}

}  // namespace halvorine
