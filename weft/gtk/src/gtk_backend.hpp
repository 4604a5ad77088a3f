// The GTK backend's loop and its windows by label.
#pragma once

#include <glib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "weft/backend.hpp"

namespace weft::gtk {

class WebWindow;
class NavigationGuard;

class GtkBackend : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  GtkBackend();
  ~GtkBackend() override;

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

  /// The platform window of `label` is gone: forgets it, then tells the host.
  /// Called by the window's destroy handler, once.
  void window_destroyed(std::string label);
  /// GTK 3 knows the dark variant only process-wide, and once asked for it
  /// stays; the window frames and the pages' prefers-color-scheme follow it.
  /// UI thread.
  void use_dark_theme();

 private:
  WebWindow* find(std::string_view label) const;
  /// Runs `job` from the default main context after `after` (0: as soon as
  /// possible); false once the loop has ended.
  bool schedule(guint after_ms, std::function<void()> job);

  std::atomic<std::thread::id> ui_thread_;
  BackendHost* host_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex loop_mutex_;  // guards loop_ against quit() from other threads
  std::atomic<bool> ended_{false};
  std::atomic<bool> quit_early_{false};
  bool dark_theme_ = false;
  std::atomic<int> exit_code_{0};
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::unique_ptr<NavigationGuard> guard_;
};

}  // namespace weft::gtk
