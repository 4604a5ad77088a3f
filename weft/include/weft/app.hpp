// The application: built once from a Builder, then run on the main thread, which
// becomes the UI thread. An App is a cheap, copyable, thread-safe handle.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "weft/context.hpp"
#include "weft/fault.hpp"
#include "weft/window_types.hpp"

namespace weft {

class Backend;
class InvokeRequest;
class App;
class Window;
class WindowBuilder;

/// The framework's name and version, as the app's start line shows them.
inline constexpr std::string_view kName = "weft";
inline constexpr std::string_view kVersion = "0.1.0";

/// Run events, in the order the loop reports them: Ready once before setup,
/// ExitRequested when the last window is gone, exit() is called or a termination
/// signal came (see App::run), Exit once when the loop has ended.
struct RunReady {};
struct RunExitRequested {
  int code;
};
struct RunExit {
  int code;
};
using RunEvent = std::variant<RunReady, RunExitRequested, RunExit>;

/// A plug-in: initialised in the order added, while the application is built. The
/// first initialisation error ends the build with that error.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual base::Result<void> initialize(App& app) = 0;
  /// Called for each window after it is built, on the UI thread.
  virtual void window_created(Window& window) { (void)window; }
  /// Called for each window event before the app's window-event callback.
  virtual void window_event(Window& window, const WindowEvent& event) {
    (void)window;
    (void)event;
  }
  /// Called for each run event before the app's run-event callback.
  virtual void run_event(App& app, const RunEvent& event) {
    (void)app;
    (void)event;
  }
  /// Called when a clean-up before exit is undone (App::undo_cleanup_before_exit):
  /// the process goes on after all, so what the Exit event tore down is put back.
  virtual void exit_undone(App& app) { (void)app; }
};

/// The command dispatcher: true when the request was answered or a task now owns
/// it (moved out of the request); false leaves it to the framework, which answers
/// "Command {} not found".
using InvokeHandler = std::function<bool(InvokeRequest& request)>;
using SetupCallback = std::function<base::Result<void>(App& app)>;
using WindowEventCallback = std::function<void(Window& window, const WindowEvent& event)>;
using RunEventCallback = std::function<void(App& app, const RunEvent& event)>;

/// Assembles an application. Not thread-safe; used on the main thread only.
class Builder {
 public:
  /// `args` is the process's argument list, the program path first.
  Builder(std::shared_ptr<Backend> backend, std::vector<std::string> args);
  Builder(Builder&&) noexcept;
  ~Builder();

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupCallback setup);
  Builder& on_window_event(WindowEventCallback callback);

  /// Creates the runtime and the event loop and initialises the plug-ins in order.
  /// The first plug-in error is the result.
  base::Result<App> build(Context context) &&;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Handle of the running application.
class App {
 public:
  /// Runs the event loop on the calling thread (the UI thread from now on) until
  /// the application exits; calls setup once when the loop is ready and `on_run`
  /// for every run event. Returns the exit code. A setup error is the fatal fault
  /// "Failed to setup app: {}" and ends the process with exit code 101.
  ///
  /// While it runs, SIGTERM, SIGINT and SIGHUP end the application the way the
  /// last window's end does: ExitRequested and Exit with the code 128 + the
  /// signal's number, the plug-ins' exit work, and then, instead of returning,
  /// the process ends by that signal's default action, so that its parent sees
  /// it ended by the signal it sent. A further signal after the first ends the
  /// process at once, wherever the exit is.
  int run(RunEventCallback on_run);

  const Context& context() const;
  /// The process's argument list as the builder got it, the program path first.
  const std::vector<std::string>& args() const;

  /// Managed state: one value per type, registered once, alive until the process
  /// ends. state<T>() before manage<T>() is the fatal fault
  /// "state() called before manage() for {}" with the type's name. manage() is
  /// false, and drops the new value, when T is managed already. Any thread.
  template <class T, class... Args>
  bool manage(Args&&... args);
  template <class T>
  T& state() const;

  /// Grants pages rights: adds a runtime capability to the access-control
  /// authority, under its lock. Fails when a permission does not resolve.
  base::Result<void> add_capability(Capability capability);

  /// Starts building a window with one web view; see window.hpp.
  WindowBuilder window_builder(std::string label, std::string first_url);
  /// Every open window, in no particular order.
  std::vector<Window> windows() const;
  std::optional<Window> window(std::string_view label) const;

  /// Asks the loop to end with `code` (reporting ExitRequested first); returns at
  /// once, from any thread. When no loop is left to ask, ends the process with
  /// `code` there and then.
  void exit(int code) const;
  /// Runs the clean-up that otherwise follows the loop's end (the plug-ins' exit
  /// work) now, for a process about to end without leaving the loop. Once per
  /// process; UI thread.
  void cleanup_before_exit() const;
  /// Undoes cleanup_before_exit for a process that goes on after all (its exit
  /// didn't happen): the plug-ins put back what their exit work tore down, and the
  /// loop's end cleans up again. Nothing when cleanup_before_exit did no clean-up
  /// or the loop has ended. UI thread.
  void undo_cleanup_before_exit() const;
  /// True on the thread that runs the event loop.
  bool on_ui_thread() const;

  /// The per-user folders named after the application identifier:
  /// "$XDG_DATA_HOME/{identifier}/logs" and "$XDG_CONFIG_HOME/{identifier}", where
  /// an unset or relative variable gives way to "$HOME/.local/share" and
  /// "$HOME/.config"; nothing without an absolute HOME either.
  std::optional<std::filesystem::path> log_dir() const;
  std::optional<std::filesystem::path> config_dir() const;

  /// The plug-in added with dynamic type P, or null.
  template <class P>
  P* plugin() const;

  /// For the framework's own parts and backends.
  Backend& backend() const;

  /// The framework's insides, opaque outside it.
  struct Impl;

 private:
  friend class Builder;
  explicit App(std::shared_ptr<Impl> impl);
  void* find_state(const std::type_info& type) const;
  bool insert_state(const std::type_info& type, std::shared_ptr<void> value);
  Plugin* find_plugin(const std::type_info& type) const;
  std::shared_ptr<Impl> impl_;
};

namespace detail {
/// The readable (demangled) name of a type, for fault texts.
std::string type_name(const std::type_info& type);
}  // namespace detail

template <class T, class... Args>
bool App::manage(Args&&... args) {
  return insert_state(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
}

template <class T>
T& App::state() const {
  void* found = find_state(typeid(T));
  if (found == nullptr) {
    fault("state() called before manage() for " + detail::type_name(typeid(T)));
  }
  return *static_cast<T*>(found);
}

template <class P>
P* App::plugin() const {
  return static_cast<P*>(find_plugin(typeid(P)));
}

}  // namespace weft

// A Window holds its App by value, so it is defined once App is complete.
#include "weft/window.hpp"  // IWYU pragma: export
