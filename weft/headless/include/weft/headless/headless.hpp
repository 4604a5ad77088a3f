// The headless backend: windows and web views as plain records, driven by tests.
//
// The test thread is the UI thread: start() runs the loop's start (setup) on it,
// and run_until_idle() runs posted UI work until none is left and no task is
// running or waiting to run. Time is a manual clock that only advance() moves,
// so tasks that sleep for hours are tested at once. Every method but the Backend
// ones that the contract allows from any thread is for the test thread only.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/app.hpp"
#include "weft/backend.hpp"

namespace weft::headless {

/// What a test can see of one window.
struct WindowRecord {
  WindowBuilder::Settings settings;
  std::string url;                   // the web view's current address
  std::vector<std::string> scripts;  // every script handed to eval(), in order
  std::vector<WindowOp> ops;         // every window operation, in order
  WindowState state;
  /// The platform web-view settings set through Window::with_webview, by name
  /// ("status_bar", "zoom_control", "browser_accelerator_keys",
  /// "password_autosave", "general_autofill", "pinch_zoom").
  std::map<std::string, bool> webview_settings;
  bool destroyed = false;
  /// Makes the web view refuse scripts, as a gone one would: eval() on the UI
  /// thread fails, and scripts posted from other threads are lost.
  bool fail_eval = false;
  /// What the latest user_input() still allows.
  UserActivation activation;
};

/// A page request's outcome as the page script would see it.
struct Reply {
  bool ok;
  nlohmann::json value;
};

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  /// Starts `app`'s loop on the calling thread (the UI thread from now on): Ready,
  /// setup, then returns. Later work runs in run_until_idle() and advance().
  void start(App& app, RunEventCallback on_run);
  /// Runs posted UI work and timers due by the clock's time until none is left
  /// and every task of the app has finished or waits for a later timer. Tasks that never stop
  /// running end the process with a fault after 30 seconds of real time. Once the app has asked to
  /// exit, the loop ends here: the Exit run event is reported and later work is refused.
  void run_until_idle();
  /// Moves the manual clock by `by`, firing timers in the order they fall due,
  /// each at its own time and followed by run_until_idle(), so that a timer set
  /// by a woken task falls due relative to its waking time.
  void advance(std::chrono::nanoseconds by);
  /// The exit code once the app asked the loop to end.
  std::optional<int> exit_code() const;

  /// The open windows' labels, sorted.
  std::vector<std::string> labels() const;
  /// The record of a window that was built (kept once destroyed); a label never
  /// built is a fault.
  WindowRecord& window(const std::string& label);

  /// The page of `label` is now at `url` (no filter involved).
  void set_url(const std::string& label, const std::string& url);
  /// A top-level navigation through the navigation filter; true when it went ahead.
  bool navigate(const std::string& label, const std::string& url);
  void request_new_window(const std::string& label, const std::string& url);
  /// The user clicked or pressed a key in the web view of `label`, at the
  /// clock's time now: a user activation (Window::take_user_activation).
  void user_input(const std::string& label);
  /// A page-load report of `label`'s main frame; `error` for a Failed one.
  void page_load(const std::string& label, PageLoadEvent event, const std::string& url,
                 std::string error = {});
  /// A close request from the system; true when the window closed.
  bool request_close(const std::string& label);
  /// The platform moved, resized or (un)focused the window: the record's state
  /// follows, then plug-ins and the app hear of it.
  void report_event(const std::string& label, const WindowEvent& event);

  /// The invoke key the framework gave its pages.
  std::string invoke_key() const;
  /// Sends a page request from `label`'s main frame, as the page script would (the
  /// message format of backend.hpp), and returns a slot that holds the reply once
  /// it came (never, for a wrong key). Replies from tasks come in
  /// run_until_idle().
  std::shared_ptr<std::optional<Reply>> invoke(const std::string& label, const std::string& command,
                                               nlohmann::json args,
                                               std::optional<std::string> key = {});
  std::shared_ptr<std::optional<Reply>> invoke_bytes(const std::string& label,
                                                     const std::string& command,
                                                     std::vector<std::uint8_t> bytes);
  /// Sends a raw page message, for malformed input.
  std::shared_ptr<std::optional<Reply>> send_raw(const std::string& label, std::string message);

  // Backend. run() drives the loop by itself: it runs until idle, then jumps the
  // clock to the next timer, until the app exits.
  int run(BackendHost& host) override;
  bool post(std::function<void()> job) override;
  void quit(int code) override;
  bool on_ui_thread() const override;
  void post_after(std::chrono::nanoseconds after, std::function<void()> job) override;
  base::Result<void> create_window(const WindowBuilder::Settings& settings,
                                   const std::string& invoke_key) override;
  base::Result<void> window_op(std::string_view label, WindowOp op) override;
  base::Result<WindowState> window_state(std::string_view label) override;
  base::Result<void> set_geometry(std::string_view label,
                                  std::optional<std::pair<int, int>> position,
                                  std::optional<Size> size) override;
  base::Result<std::string> webview_url(std::string_view label) override;
  base::Result<void> eval(std::string_view label, const std::string& script) override;
  base::Result<void> with_webview(std::string_view label,
                                  const std::function<void(PlatformWebview&)>& callback) override;
  bool take_user_activation(std::string_view label) override;
  void tasks_idle() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace weft::headless
