// The contract between the framework's core and a platform backend (GTK, or the
// headless one for tests). Apps never include this header.
//
// The core owns windows' settings and hooks; a backend owns the platform objects.
// Backends call the core back through BackendHost, always on the UI thread.
//
// The page script. Every window's main frame gets, before its own scripts, the
// framework's page script, which sends page requests to the core as message text
// (BackendHost::ipc_message), one JSON object per request:
//
//   {"cmd": "<command>", "key": "<invoke key>", "payload": <any JSON value>}
//   {"cmd": "<command>", "key": "<invoke key>", "bytes": [<0..255>, ...]}
//
// the second form for a raw-bytes payload. "key" is the invoke key that
// create_window() hands over; a message with another key is dropped unanswered.
// Each message gets one reply text, a JSON object that settles the page's promise:
//
//   {"ok": true, "value": <answer>}    resolves it with the answer
//   {"ok": false, "value": <error>}    rejects it with the error (usually a string)
//
// The drag region (elements with the attribute "data-weft-drag-region") sends
// kStartDraggingCommand on a primary-button press and kToggleMaximizeCommand on
// a double click, with the payload {}; the core handles both itself, through the
// permissions "core:window:allow-start-dragging" and
// "core:window:allow-internal-toggle-maximize".
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "url/url.hpp"
#include "weft/app.hpp"
#include "weft/context.hpp"
#include "weft/window.hpp"

namespace weft {

inline constexpr std::string_view kStartDraggingCommand = "weft:window|start_dragging";
inline constexpr std::string_view kToggleMaximizeCommand = "weft:window|internal_toggle_maximize";
/// Longer page messages are refused unread.
inline constexpr std::size_t kMaxMessageSize = 32 * 1024 * 1024;

/// What a backend may ask of the core. Every call on the UI thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  /// The event loop runs: the core reports Ready and calls setup.
  virtual void loop_ready() = 0;
  /// A page message arrived from the main frame (or a sub-frame) of a window's web
  /// view: the raw text the framework's page script sent. `reply` answers it
  /// (once) with the text the page script expects back.
  virtual void ipc_message(std::string_view label, std::string_view message,
                           std::function<void(std::string reply)> reply) = 0;
  /// Before a top-level navigation; false cancels it.
  virtual bool navigation(std::string_view label, const url::Url& target) = 0;
  /// The page asked for a new window; the core answers through the filter.
  virtual void new_window(std::string_view label, const url::Url& requested) = 0;
  virtual void page_load(std::string_view label, const PageLoad& load) = 0;
  /// The user or the system asked to close the window; false refuses it.
  virtual bool close_requested(std::string_view label) = 0;
  /// Moved, resized, focus: reported to plug-ins and the app.
  virtual void window_event(std::string_view label, const WindowEvent& event) = 0;
  /// The platform window is gone. When it was the last, the core ends the loop.
  virtual void destroyed(std::string_view label) = 0;
  /// The asset for a request on the asset origin.
  virtual std::optional<Asset> asset(std::string_view path) = 0;
  /// The loop has ended with `code`: the core reports the Exit run event, once.
  /// App::run does this when Backend::run returns; a backend whose loop is driven
  /// from outside (see attach()) calls it itself.
  virtual void loop_ended(int code) = 0;
  /// True while some task of the app is running or waits to run on a worker, or
  /// a blocking job of one runs. Any thread.
  virtual bool tasks_busy() const = 0;
};

/// Close is a close request, handled as one from the system: through
/// BackendHost::close_requested, then destroyed when not refused. Destroy takes
/// the window down with no request; either way the backend reports
/// BackendHost::destroyed once the window is gone.
enum class WindowOp {
  Minimize,
  Unminimize,
  Maximize,
  Unmaximize,
  Show,
  Hide,
  SetFocus,
  Close,
  Destroy,
  StartDragging
};

struct WindowState {
  bool maximized = false;
  bool minimized = false;
  bool visible = false;
  int x = 0, y = 0;
  Size inner_size;
};

/// What the user's latest click, key press or touch in one window's web view
/// still allows, as a backend keeps it for the window: one action outside the
/// app (taken through Window::take_user_activation) and one download (taken by
/// the backend itself), each within kUserActivationLifetime of the input. The
/// next input allows both again. Times are the backend's clock, from any fixed
/// start.
class UserActivation {
 public:
  /// The user clicked, pressed a key or touched the web view at `now`.
  void input(std::chrono::nanoseconds now) {
    at_ = now;
    action_left_ = true;
    download_left_ = true;
  }
  bool take_action(std::chrono::nanoseconds now) { return take(action_left_, now); }
  bool take_download(std::chrono::nanoseconds now) { return take(download_left_, now); }

 private:
  bool take(bool& left, std::chrono::nanoseconds now) {
    if (!left || now < at_ || now - at_ >= kUserActivationLifetime) return false;
    left = false;
    return true;
  }
  std::chrono::nanoseconds at_{0};
  bool action_left_ = false;
  bool download_left_ = false;
};

/// A platform backend. Calls marked "UI" are made on the UI thread only.
class Backend {
 public:
  virtual ~Backend() = default;

  /// Runs the loop on the calling thread until quit(); calls host.loop_ready()
  /// once it runs. Returns the code given to quit().
  virtual int run(BackendHost& host) = 0;
  /// Any thread: runs `job` on the UI thread soon. False when the loop is gone.
  virtual bool post(std::function<void()> job) = 0;
  /// Any thread: ends the loop with `code`.
  virtual void quit(int code) = 0;
  virtual bool on_ui_thread() const = 0;
  /// Any thread: runs `job` on the UI thread once `after` has passed on the
  /// backend's clock (real, or the headless backend's manual clock).
  virtual void post_after(std::chrono::nanoseconds after, std::function<void()> job) = 0;

  /// UI. Makes the platform window and web view and starts loading. Every
  /// document of the main frame runs the page script (above, with `invoke_key`)
  /// and then settings.initialization_scripts, before its own scripts.
  virtual base::Result<void> create_window(const WindowBuilder::Settings& settings,
                                           const std::string& invoke_key) = 0;
  /// UI. Fails when the window is gone.
  virtual base::Result<void> window_op(std::string_view label, WindowOp op) = 0;
  virtual base::Result<WindowState> window_state(std::string_view label) = 0;
  virtual base::Result<void> set_geometry(std::string_view label,
                                          std::optional<std::pair<int, int>> position,
                                          std::optional<Size> size) = 0;
  virtual base::Result<std::string> webview_url(std::string_view label) = 0;
  virtual base::Result<void> eval(std::string_view label, const std::string& script) = 0;
  virtual base::Result<void> with_webview(
      std::string_view label, const std::function<void(PlatformWebview&)>& callback) = 0;
  /// UI. Spends the window's user activation on an action outside the app
  /// (UserActivation::take_action); false when there is none or the window is
  /// gone.
  virtual bool take_user_activation(std::string_view label) = 0;

  /// Any thread: every task of the app has stopped running (see
  /// BackendHost::tasks_busy). For backends that wait for that, as the headless
  /// one does; others ignore it.
  virtual void tasks_idle() {}
};

/// For a backend whose loop is driven from outside, as tests drive the headless
/// one: prepares `app` as App::run() does and returns the host to report to. The
/// backend then calls BackendHost::loop_ready() and, when its loop ends,
/// BackendHost::loop_ended().
BackendHost& attach(App& app, RunEventCallback on_run);

}  // namespace weft
