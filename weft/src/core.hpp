// The application's shared insides: what App handles point at, and the host the
// backend reports to. Private to the framework.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "weft/app.hpp"
#include "weft/backend.hpp"

namespace weft {

/// Counts one app's task work that is running or waits to run, so that a backend
/// can tell when the app's tasks are all parked.
class TaskTracker {
 public:
  explicit TaskTracker(Backend& backend) : backend_(backend) {}
  /// Queues `task` to resume on a worker.
  void schedule(std::coroutine_handle<> task);
  /// A unit of work (a worker step or a blocking job) starts or ends.
  void begin() { busy_.fetch_add(1); }
  void end();
  bool busy() const { return busy_.load() != 0; }

 private:
  Backend& backend_;
  std::atomic<long> busy_{0};
};

/// Tells standard error of page messages dropped for a wrong or missing invoke
/// key. Any frame can send them as fast as it likes, so the first of a burst gets
/// its own line and the rest are counted: at most one line a second, with the
/// number dropped since the last. UI thread.
class WrongKeyReport {
 public:
  explicit WrongKeyReport(Backend& backend) : backend_(backend) {}
  void dropped(std::string_view label);

 private:
  struct Burst {
    std::uint64_t unreported = 0;
  };
  void close_burst_later();

  Backend& backend_;
  /// Set while a burst lasts; its end posts the count.
  std::shared_ptr<Burst> burst_;
};

struct App::Impl : BackendHost, std::enable_shared_from_this<App::Impl> {
  std::shared_ptr<Backend> backend;
  std::vector<std::string> args;
  Context context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  SetupCallback setup;
  WindowEventCallback on_window_event;
  RunEventCallback on_run;
  std::string invoke_key;
  TaskTracker tasks;
  WrongKeyReport wrong_keys;

  std::mutex windows_mutex;
  std::map<std::string, WindowBuilder::Settings, std::less<>> windows;

  std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> states;

  bool ready_reported = false;
  std::atomic<bool> exit_reported{false};
  std::atomic<bool> cleaned_up{false};
  /// The clean-up was cleanup_before_exit's, while the loop ran. UI thread.
  bool cleaned_up_before_exit = false;
  /// page_url()'s last address and what it parsed to. UI thread.
  std::string last_page_address;
  std::optional<url::Url> last_page;

  explicit Impl(std::shared_ptr<Backend> b)
      : backend(std::move(b)), tasks(*backend), wrong_keys(*backend) {}

  static Impl& of(const App& app) { return *app.impl_; }
  App handle() { return App(shared_from_this()); }
  bool window_exists(std::string_view label);
  /// The address of the page in window `label`, parsed. A request reads it for the
  /// access control and its command often again, in the same turn of the loop, so
  /// the last address parsed is kept. UI thread.
  base::Result<url::Url> page_url(std::string_view label);
  /// A copy of the window's settings, when it exists.
  std::optional<WindowBuilder::Settings> window_settings(std::string_view label);
  void report(const RunEvent& event);
  void report(Window& window, const WindowEvent& event);
  /// Ends the loop with `code` after reporting ExitRequested. UI thread.
  void request_exit(int code);
  /// A termination signal asked the app to end: the exit that closing the last
  /// window starts, with the code a shell gives a process that `signal` ended,
  /// 128 + its number. UI thread.
  void exit_on_signal(int signal);
  /// The plug-ins' exit work, once per process unless undone; false when it was
  /// done already. UI thread.
  bool clean_up(int code);

  // BackendHost
  void loop_ready() override;
  void ipc_message(std::string_view label, std::string_view message,
                   std::function<void(std::string reply)> reply) override;
  bool navigation(std::string_view label, const url::Url& target) override;
  void new_window(std::string_view label, const url::Url& requested) override;
  void page_load(std::string_view label, const PageLoad& load) override;
  bool close_requested(std::string_view label) override;
  void window_event(std::string_view label, const WindowEvent& event) override;
  void destroyed(std::string_view label) override;
  std::optional<Asset> asset(std::string_view path) override;
  void loop_ended(int code) override;
  bool tasks_busy() const override { return tasks.busy(); }
};

/// A fresh invoke key: 32 random bytes from the OS, in hex.
base::Result<std::string> make_invoke_key();

}  // namespace weft
