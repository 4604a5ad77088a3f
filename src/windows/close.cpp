#include "windows/close.hpp"

#include <chrono>
#include <string>
#include <variant>

#include "desktop/desktop.hpp"

namespace halvorine {

namespace {

constexpr std::string_view kPageHideScript =
    "window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }))";
constexpr std::string_view kBlankPageScript = "location.replace('about:blank')";
// Time for the page's "pagehide" handlers, then for "about:blank" to load.
constexpr std::chrono::milliseconds kPageHideWait{600};
constexpr std::chrono::seconds kBlankPageWait{3};

}  // namespace

void handle_window_event(weft::Window& window, const weft::WindowEvent& event) {
  const auto* close = std::get_if<weft::CloseRequested>(&event);
  if (close == nullptr) return;
  if (!close_window_gracefully(window)) close->prevent_close();
}

bool close_window_gracefully(weft::Window& window) {
  const std::string label = window.label();
  const weft::App& app = window.app();
  // A second request for a closing window lets the close through at once.
  if (!app.state<Desktop>().closing.insert(label)) return true;
  std::optional<weft::Window> found = app.window(label);
  if (!found) return true;
  (void)found->hide();
  weft::spawn(app, run_close_sequence(std::move(*found)));
  return false;
}

weft::Task<void> run_close_sequence(weft::Window window) {
  const weft::App app = window.app();
  // The waits are named: g++ 12 destroys temporaries of a co_await expression twice.
  if (window.eval(std::string(kPageHideScript))) {
    auto wait = weft::sleep(app, kPageHideWait);
    co_await std::move(wait);
  }
  if (window.eval(std::string(kBlankPageScript))) {
    auto wait = weft::sleep(app, kBlankPageWait);
    co_await std::move(wait);
  }
  // The page-load hook may have destroyed the window already; then this does
  // nothing.
  (void)window.destroy();
}

void finish_close_on_blank(weft::Window& window, const weft::PageLoad& load) {
  if (load.event != weft::PageLoadEvent::Finished || load.url.href() != "about:blank") return;
  if (window.app().state<Desktop>().closing.contains(window.label())) (void)window.destroy();
}

bool is_closing(const weft::Window& window) {
  return window.app().state<Desktop>().closing.contains(window.label());
}

}  // namespace halvorine
