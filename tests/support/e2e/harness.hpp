// What the project's end-to-end tests stand on: the local test Site, runs of an
// app as real processes, a private home for each test, and the X display
// (windows, close requests, pixels). Link the target weft_e2e_harness (built
// when HALVORINE_E2E is on) and register tests with the label "e2e".
//
// A test of an app against the Site, in outline:
//
//   Site site;                       // tests/site/server.py on a free port
//   Home home;                       // HOME and XDG folders of its own
//   auto app = start_app(home, program, {"--some-arg"});
//   auto result = site.wait_for_result(
//       [](const json& r) { return r.value("page", "") == "mine"; });
//   ASSERT_TRUE(result);             // what the page reported
//   Display display;                 // the windows of the app, on screen
//   auto window = display.wait_for_window(app->pid());
//   display.request_close(*window);
//   EXPECT_EQ(app->wait_exit(), 0);
//
// Pages live in tests/site/www/{your folder}/ and report with
//   <script src="/report.js"></script> ... report({page: 'mine', ...});
// An app whose Site address is fixed when it is built runs against
// Site(that port); tests that share a fixed port must not run at once (give
// them one ctest RESOURCE_LOCK). Tests that move the pointer or read the screen
// must run alone (RUN_SERIAL).
//
// Every wait wakes on the event it waits for: a line of the app's output, a
// report reaching the Site, the end of a process, a change in a folder, an X
// notification. Its patience is only the bound after which a test that hangs
// fails; nothing waits a fixed time and calls that a result.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/file_watch.hpp"

namespace weft::e2e {

using nlohmann::json;
using namespace std::chrono_literals;

/// Long enough for a slow machine, short of ctest's own timeout.
inline constexpr std::chrono::milliseconds kPatience = 30s;

/// The body of a GET to 127.0.0.1:`port` at `path`, or nothing on any failure.
std::optional<std::string> http_get(int port, const std::string& path);

// Files other processes write, waited for on inotify.
using test_support::wait_for_file;
using test_support::whole_lines;

/// The local test Site (tests/site/server.py) on 127.0.0.1, for as long as the
/// object lives: on a free port, or on `port` (for an app built with that Site
/// address; tests sharing a fixed port must not run at the same time).
class Site {
 public:
  explicit Site(int port = 0);
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:{port}": the origin the test app grants its commands.
  std::string origin() const;
  /// "http://localhost:{port}": the same server as another origin.
  std::string other_origin() const;

  /// Every result the pages reported, in order.
  json results() const;
  /// Every result so far once `done` accepts the whole list, asked again as each
  /// new report reaches the Site.
  std::optional<json> wait_for_results(const std::function<bool(const json&)>& done,
                                       std::chrono::milliseconds patience = kPatience) const;
  /// The first result that `match` accepts, once there is one.
  std::optional<json> wait_for_result(const std::function<bool(const json&)>& match,
                                      std::chrono::milliseconds patience = kPatience) const;
  /// Every request the Site got, as "METHOD /path?query" (but the test's own
  /// reads of results and requests).
  std::vector<std::string> requests() const;
  /// Every request so far once `done` accepts the list, asked again as each new
  /// request reaches the Site.
  std::optional<std::vector<std::string>> wait_for_requests(
      const std::function<bool(const std::vector<std::string>&)>& done,
      std::chrono::milliseconds patience = kPatience) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

/// A private home for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
/// XDG_CACHE_HOME and XDG_RUNTIME_DIR (mode 0700) in a fresh temporary folder,
/// removed at the end.
class Home {
 public:
  Home();
  ~Home();
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path runtime() const { return root_ / "runtime"; }
  /// The environment of a process of this home: the test's own, with the
  /// folders above and the settings WebKit needs under Xvfb.
  std::map<std::string, std::string> environment() const;

 private:
  std::filesystem::path root_;
};

/// One run of a program, with its standard input a pipe and each line of its
/// standard output read as a JSON event (the test app's events); standard error
/// goes to the test's own.
class Process {
 public:
  Process(const std::filesystem::path& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& environment,
          const std::filesystem::path& cwd = {});
  /// Kills a process that still runs, and reaps it.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  /// Writes one command line to standard input.
  void send(const json& command);
  /// Every event so far.
  std::vector<json> events() const;
  /// How many events came so far: a mark for waiting on later ones only.
  std::size_t event_count() const;
  /// The first event from the `from`th on that `match` accepts, once there is one.
  std::optional<json> wait_for(const std::function<bool(const json&)>& match,
                               std::chrono::milliseconds patience = kPatience,
                               std::size_t from = 0);
  /// An event {"event": name} with the members of `fields`, from the `from`th
  /// event on, once there is one.
  std::optional<json> wait_for_event(const std::string& name, const json& fields = json::object(),
                                     std::chrono::milliseconds patience = kPatience,
                                     std::size_t from = 0);
  /// Sends `command` and waits for the first event named `reply` after it: the
  /// answer to that command, not to an earlier one.
  std::optional<json> ask(const json& command, const std::string& reply,
                          std::chrono::milliseconds patience = kPatience);
  /// The exit code once the process has ended (its pidfd says so), or nothing
  /// when it runs on.
  std::optional<int> wait_exit(std::chrono::milliseconds patience = kPatience);
  void kill_now();

 private:
  friend Process* first_to_end(const std::vector<Process*>&, std::chrono::milliseconds);
  void read_events(int fd);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int input_ = -1;
  // Written once when the object goes, to end the reader.
  int stop_ = -1;
  std::optional<int> exit_code_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> events_;
  std::thread reader_;
};

/// The first of `processes` to end, once one has; nothing when all run on past
/// `patience`.
Process* first_to_end(const std::vector<Process*>& processes,
                      std::chrono::milliseconds patience = kPatience);

/// `program` (the framework's test app, or the app itself) started in `home`'s
/// environment with `args`, in `cwd` (empty: the test's own folder).
std::unique_ptr<Process> start_app(const Home& home, const std::filesystem::path& program,
                                   const std::vector<std::string>& args,
                                   const std::filesystem::path& cwd = {});

/// The X display of the test, through Xlib.
class Display {
 public:
  Display();
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  /// The mapped top-level client window of process `pid`, once there is one.
  std::optional<unsigned long> wait_for_window(pid_t pid,
                                               std::chrono::milliseconds patience = kPatience);
  /// Where the client window is on the screen, frame not included.
  Geometry geometry(unsigned long window);
  /// A client window as X and the window manager have it.
  struct State {
    Geometry geometry;
    bool mapped = false;
    /// _NET_FRAME_EXTENTS (left, right, top, bottom); empty when missing.
    std::vector<long> frame;
    /// _NET_WM_STATE holds both maximized atoms.
    bool maximized = false;
    /// WM_STATE says IconicState.
    bool iconic = false;
    /// Where the window manager last told the client it is (its synthetic
    /// ConfigureNotify, root coordinates), as far as this object heard since it
    /// found the window; nothing before the first.
    std::optional<Geometry> announced;
    /// The client is where the window manager last said it is. A client hears
    /// of a new size from X itself, but of a move of its frame only when the
    /// window manager tells it, after the move: once settled, every notification
    /// of the window's place has been sent to the client.
    bool settled() const {
      return announced && announced->x == geometry.x && announced->y == geometry.y;
    }
  };
  /// `window`'s state now; nothing when the window is gone.
  std::optional<State> state(unsigned long window);
  /// `window`'s state once `holds` accepts it: read again at each configure,
  /// map or property notification of the window or its frame, never on a timer.
  /// Nothing when `patience` passes first.
  std::optional<State> wait_for_state(unsigned long window,
                                      const std::function<bool(const State&)>& holds,
                                      std::chrono::milliseconds patience = kPatience);
  /// Runs `action` (a button press, say), then waits until something takes the
  /// pointer away from `window` by an active grab, as a window manager does when
  /// it starts to move or resize it: the window hears of it as a LeaveNotify of
  /// mode NotifyGrab. False when `patience` passes first.
  bool wait_for_pointer_grab(unsigned long window, const std::function<void()>& action,
                             std::chrono::milliseconds patience = kPatience);
  /// Runs `action` (the button's release, say), then waits until the grab that
  /// took the pointer away from `window` ends with the pointer back in it: an
  /// EnterNotify of mode NotifyUngrab. Until then the grab's owner would take
  /// the next press too. False when `patience` passes first.
  bool wait_for_pointer_ungrab(unsigned long window, const std::function<void()>& action,
                               std::chrono::milliseconds patience = kPatience);
  /// The window manager's frame around the client window (left, right, top,
  /// bottom), as _NET_FRAME_EXTENTS says; nothing when the property is missing.
  std::optional<std::vector<long>> frame_extents(unsigned long window);
  /// A close request as a window manager sends it (WM_DELETE_WINDOW).
  void request_close(unsigned long window);
  /// Paints the desktop (the root window) in `rgb`, so that a window frame, or
  /// the lack of one, shows against it.
  void paint_desktop(std::uint32_t rgb);
  /// The screen's pixels in `area`, as 0xRRGGBB.
  std::vector<std::uint32_t> pixels(const Geometry& area);
  /// The pixels of `area` once `done` accepts them: read again each time
  /// something is drawn on the screen (X damage), never on a timer. Nothing when
  /// `patience` passes first.
  std::optional<std::vector<std::uint32_t>> wait_for_pixels(
      const Geometry& area, const std::function<bool(const std::vector<std::uint32_t>&)>& done,
      std::chrono::milliseconds patience = kPatience);
  /// The name of the pointer's cursor on the screen once `holds` accepts it:
  /// read again at each change of the cursor (XFixes cursor notifications),
  /// never on a timer. The name is the one the cursor theme gave the cursor
  /// ("e-resize", "text"), empty for one without. Nothing when `patience` passes
  /// first.
  std::optional<std::string> wait_for_cursor(const std::function<bool(const std::string&)>& holds,
                                             std::chrono::milliseconds patience = kPatience);
  /// Writes the whole screen as a PPM picture, for people reading a failure.
  void save_screen(const std::filesystem::path& file);

 private:
  struct Impl;
  Impl* impl_;
};

/// Runs a program to its end; its exit code, or nothing when it can't start.
std::optional<int> run(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment = {});

}  // namespace weft::e2e
