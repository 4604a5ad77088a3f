#include "harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace weft::e2e {

namespace {

std::vector<std::string> environment_list(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : overrides) merged[name] = value;
  std::vector<std::string> list;
  for (const auto& [name, value] : merged) list.push_back(name + "=" + value);
  return list;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv` with standard input and output as the given pipe ends (-1: the
// test's own) in `cwd` (empty: the test's own).
pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& environment,
            int input, int output, const std::filesystem::path& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  auto env = environment_list(environment);
  auto args = pointers(argv);
  auto envp = pointers(env);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("can't start " + argv[0] + ": " + strerror(failed));
  return pid;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll(2).
int remaining(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, 1 << 30));
}

// Waits until one of `fds` is readable; its index, or nothing once `deadline`
// has passed.
std::optional<std::size_t> first_readable(const std::vector<int>& fds, Clock::time_point deadline) {
  std::vector<pollfd> watched;
  for (const int fd : fds) watched.push_back({fd, POLLIN, 0});
  for (;;) {
    const int ready = poll(watched.data(), watched.size(), remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents != 0) return i;
    }
  }
}

bool readable(int fd, Clock::time_point deadline) {
  return first_readable({fd}, deadline).has_value();
}

int open_pidfd(pid_t pid) {
  // By its system call: this C library's header declares the wrapper without C
  // linkage.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) throw std::runtime_error(std::string("pidfd_open: ") + strerror(errno));
  return fd;
}

// The exit code of the child behind `pidfd` once it has ended (the pidfd turns
// readable then); nothing when it runs on past `deadline`.
std::optional<int> reap_child(pid_t pid, int pidfd, Clock::time_point deadline) {
  if (!readable(pidfd, deadline)) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool contains(const json& event, const json& fields) {
  for (const auto& [key, value] : fields.items()) {
    if (!event.contains(key) || event[key] != value) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> http_get(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[65536];
      ssize_t got = 0;
      while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, got);
    }
  }
  close(fd);
  const auto body = response.find("\r\n\r\n");
  if (!response.starts_with("HTTP/1.") || response.find(" 200 ") != 8 ||
      body == std::string::npos) {
    return std::nullopt;
  }
  return response.substr(body + 4);
}

Site::Site(int port) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = spawn({"python3", WEFT_E2E_SITE "/server.py", std::to_string(port)}, {}, -1, out[1], {});
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the test Site didn't start");
}

Site::~Site() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string Site::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}
std::string Site::other_origin() const {
  return "http://localhost:" + std::to_string(port_);
}

json Site::results() const {
  auto body = http_get(port_, "/results");
  return body ? json::parse(*body, nullptr, false) : json::array();
}

namespace {

// The list at `path` of the Site once `done` accepts it: each ask is answered as
// soon as the list is longer than the test has seen it (or at the deadline).
std::optional<json> wait_for_list(int port, const std::string& path,
                                  const std::function<bool(const json&)>& done,
                                  std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  std::size_t seen = 0;
  bool first = true;
  for (;;) {
    // The first ask answers at once, with what is there.
    const std::string query =
        first ? ""
              : "?after=" + std::to_string(seen) + "&wait=" + std::to_string(remaining(deadline));
    first = false;
    const auto body = http_get(port, path + query);
    auto list = body ? json::parse(*body, nullptr, false) : json();
    if (!list.is_array()) return std::nullopt;
    if (done(list)) return list;
    if (remaining(deadline) == 0) return std::nullopt;
    seen = list.size();
  }
}

}  // namespace

std::optional<json> Site::wait_for_results(const std::function<bool(const json&)>& done,
                                           std::chrono::milliseconds patience) const {
  return wait_for_list(port_, "/results", done, patience);
}

std::optional<json> Site::wait_for_result(const std::function<bool(const json&)>& match,
                                          std::chrono::milliseconds patience) const {
  std::optional<json> found;
  wait_for_results(
      [&](const json& all) {
        for (const auto& result : all) {
          if (match(result)) {
            found = result;
            return true;
          }
        }
        return false;
      },
      patience);
  return found;
}

std::vector<std::string> Site::requests() const {
  auto body = http_get(port_, "/requests");
  auto parsed = body ? json::parse(*body, nullptr, false) : json::array();
  return parsed.is_array() ? parsed.get<std::vector<std::string>>() : std::vector<std::string>{};
}

std::optional<std::vector<std::string>> Site::wait_for_requests(
    const std::function<bool(const std::vector<std::string>&)>& done,
    std::chrono::milliseconds patience) const {
  const auto list = wait_for_list(
      port_, "/requests",
      [&](const json& all) { return done(all.get<std::vector<std::string>>()); }, patience);
  if (!list) return std::nullopt;
  return list->get<std::vector<std::string>>();
}

Home::Home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "weft-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  for (const char* folder : {"home", "config", "data", "cache", "runtime"}) {
    std::filesystem::create_directories(root_ / folder);
  }
  chmod(runtime().c_str(), 0700);
}

Home::~Home() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::string> Home::environment() const {
  return {
      {"HOME", (root_ / "home").string()},
      {"XDG_CONFIG_HOME", config().string()},
      {"XDG_DATA_HOME", data().string()},
      {"XDG_CACHE_HOME", (root_ / "cache").string()},
      {"XDG_RUNTIME_DIR", runtime().string()},
      {"GDK_BACKEND", "x11"},
      // Xvfb has no GPU: WebKit's accelerated compositing would run on a software
      // GL stack and make every page several times slower to come up. Tests only;
      // remove when that cost is gone.
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      // The test session has no accessibility bus to talk to.
      {"NO_AT_BRIDGE", "1"},
  };
}

Process::Process(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& cwd) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, environment, in[0], out[1], cwd);
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  pidfd_ = open_pidfd(pid_);
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (stop_ < 0) throw std::runtime_error("eventfd");
  reader_ = std::thread([this, fd = out[0]] { read_events(fd); });
}

Process::~Process() {
  if (!exit_code_) kill_now();
  close(input_);
  const std::uint64_t one = 1;
  static_cast<void>(write(stop_, &one, sizeof one));
  reader_.join();
  close(stop_);
  close(pidfd_);
}

void Process::read_events(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // Children of the app (WebKit's) may hold the pipe open after it ends: the
    // reader also stops when the object goes.
    const auto ready = first_readable({fd, stop_}, Clock::time_point::max());
    if (ready != 0u) break;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, got);
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      auto event = json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      if (event.is_discarded()) continue;
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      changed_.notify_all();
    }
  }
  close(fd);
}

void Process::send(const json& command) {
  const std::string line = command.dump() + "\n";
  static_cast<void>(write(input_, line.data(), line.size()));
}

std::vector<json> Process::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t Process::event_count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::optional<json> Process::wait_for(const std::function<bool(const json&)>& match,
                                      std::chrono::milliseconds patience, std::size_t from) {
  std::unique_lock lock(mutex_);
  std::optional<json> found;
  changed_.wait_for(lock, patience, [&] {
    for (std::size_t i = from; i < events_.size(); ++i) {
      if (match(events_[i])) {
        found = events_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<json> Process::wait_for_event(const std::string& name, const json& fields,
                                            std::chrono::milliseconds patience, std::size_t from) {
  return wait_for(
      [&](const json& event) {
        return event.value("event", "") == name && contains(event, fields);
      },
      patience, from);
}

std::optional<json> Process::ask(const json& command, const std::string& reply,
                                 std::chrono::milliseconds patience) {
  const std::size_t from = event_count();
  send(command);
  return wait_for_event(reply, json::object(), patience, from);
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds patience) {
  if (!exit_code_) exit_code_ = reap_child(pid_, pidfd_, Clock::now() + patience);
  return exit_code_;
}

void Process::kill_now() {
  if (exit_code_) return;
  kill(pid_, SIGKILL);
  exit_code_ = reap_child(pid_, pidfd_, Clock::now() + kPatience);
}

Process* first_to_end(const std::vector<Process*>& processes, std::chrono::milliseconds patience) {
  std::vector<int> fds;
  for (const Process* process : processes) fds.push_back(process->pidfd_);
  const auto ended = first_readable(fds, Clock::now() + patience);
  if (!ended) return nullptr;
  Process* first = processes[*ended];
  first->wait_exit(0ms);
  return first;
}

std::unique_ptr<Process> start_app(const Home& home, const std::filesystem::path& program,
                                   const std::vector<std::string>& args,
                                   const std::filesystem::path& cwd) {
  return std::make_unique<Process>(program, args, home.environment(), cwd);
}

struct Display::Impl {
  ::Display* display = nullptr;
  // Where the window manager last told each client window it is, by the
  // synthetic configure notification it sends (root coordinates).
  std::map<unsigned long, Geometry> announced;

  void heard(const XEvent& event) {
    if (event.type == ConfigureNotify && event.xconfigure.send_event &&
        event.xconfigure.event == event.xconfigure.window) {
      announced[event.xconfigure.window] = {event.xconfigure.x, event.xconfigure.y,
                                            event.xconfigure.width, event.xconfigure.height};
    }
  }
};

Display::Display() : impl_(new Impl) {
  // Windows of other processes come and go while the tree is walked; Xlib's
  // default handler would end the test on the first vanished one.
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  impl_->display = XOpenDisplay(nullptr);
  if (impl_->display == nullptr) {
    delete impl_;
    throw std::runtime_error("no X display: run the end-to-end tests through scripts/test.sh");
  }
}

Display::~Display() {
  XCloseDisplay(impl_->display);
  delete impl_;
}

namespace {

// The `count` 32-bit CARDINAL values of property `name` of `window`; nothing
// when the property is missing or holds something else.
std::optional<std::vector<long>> cardinals(::Display* display, Window window, const char* name,
                                           unsigned long count) {
  Atom property = XInternAtom(display, name, True);
  if (property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long got = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<std::vector<long>> values;
  if (XGetWindowProperty(display, window, property, 0, static_cast<long>(count), False, XA_CARDINAL,
                         &type, &format, &got, &after, &data) == Success &&
      data != nullptr && got == count && format == 32) {
    const auto* first = reinterpret_cast<long*>(data);
    values = std::vector<long>(first, first + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// The atoms of property `name` of `window`; empty when it is missing.
std::vector<Atom> atoms(::Display* display, Window window, const char* name) {
  std::vector<Atom> values;
  Atom property = XInternAtom(display, name, True);
  if (property == None) return values;
  Atom type = None;
  int format = 0;
  unsigned long got = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 64, False, XA_ATOM, &type, &format, &got,
                         &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* first = reinterpret_cast<Atom*>(data);
    values.assign(first, first + got);
  }
  if (data != nullptr) XFree(data);
  return values;
}

bool iconic(::Display* display, Window window) {
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool iconic = false;
  if (XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 32 && count >= 1) {
    iconic = reinterpret_cast<long*>(data)[0] == IconicState;
  }
  if (data != nullptr) XFree(data);
  return iconic;
}

// Asks for the notifications that tell of top-level windows coming and going:
// the root's children (the window manager's frames) and theirs (the clients).
void watch_top_levels(::Display* display) {
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  Window unused = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &unused, &unused, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XSelectInput(display, children[i], SubstructureNotifyMask);
    }
    if (children != nullptr) XFree(children);
  }
}

// Asks for the notifications of a client window: its size, mapping and the
// window manager's properties; a move of the frame alone reaches the client as
// the window manager's synthetic configure notification. The frame's own are
// asked for as well.
void watch_client(::Display* display, Window window) {
  XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    if (children != nullptr) XFree(children);
    if (parent != root) {
      XSelectInput(display, parent, StructureNotifyMask | SubstructureNotifyMask);
    }
  }
}

// Runs `check` now and again after each batch of the X events this connection
// asked for; true once it holds, false when `deadline` passes first.
// Each event read is handed to `heard` first.
bool until(::Display* display, Clock::time_point deadline, const std::function<bool()>& check,
           const std::function<void(const XEvent&)>& heard) {
  for (;;) {
    XSync(display, False);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      heard(event);
    }
    if (check()) return true;
    // The check's own requests may have read events in with their replies.
    if (XPending(display) > 0) continue;
    if (!readable(ConnectionNumber(display), deadline)) return check();
  }
}

std::optional<Window> find_client(::Display* display, Window under, pid_t pid) {
  XWindowAttributes attributes;
  const auto owner = cardinals(display, under, "_NET_WM_PID", 1);
  if (owner && owner->front() == pid && XGetWindowAttributes(display, under, &attributes) &&
      attributes.map_state == IsViewable && attributes.c_class == InputOutput) {
    return under;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<Window> found;
  if (XQueryTree(display, under, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      found = find_client(display, children[i], pid);
    }
    if (children != nullptr) XFree(children);
  }
  return found;
}

// Runs `action`, then waits for the crossing event `type` of `mode` that an
// active grab's start or end sends `window`; a crossing into or out of one of
// its own children is none. Each event read is handed to `heard` first.
bool wait_for_crossing(::Display* display, Window window, int type, int mode,
                       const std::function<void()>& action, std::chrono::milliseconds patience,
                       const std::function<void(const XEvent&)>& heard) {
  const auto deadline = Clock::now() + patience;
  XSelectInput(display, window, type == EnterNotify ? EnterWindowMask : LeaveWindowMask);
  XSync(display, False);
  action();
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      heard(event);
      if (event.type == type && event.xcrossing.window == window && event.xcrossing.mode == mode &&
          event.xcrossing.detail != NotifyInferior) {
        return true;
      }
    }
    if (!readable(ConnectionNumber(display), deadline)) return false;
  }
}

}  // namespace

std::optional<unsigned long> Display::wait_for_window(pid_t pid,
                                                      std::chrono::milliseconds patience) {
  ::Display* display = impl_->display;
  std::optional<unsigned long> found;
  until(
      display, Clock::now() + patience,
      [&] {
        // Frames that came since the last look are watched before the tree is read,
        // so that a client mapped in between still wakes the wait.
        watch_top_levels(display);
        found = find_client(display, DefaultRootWindow(display), pid);
        // From now on every notification of the window is heard, the window
        // manager's announcements of its place included.
        if (found) watch_client(display, *found);
        return found.has_value();
      },
      [&](const XEvent& event) { impl_->heard(event); });
  return found;
}

std::optional<Display::State> Display::state(unsigned long window) {
  ::Display* display = impl_->display;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  State state;
  state.geometry = geometry(window);
  state.mapped = attributes.map_state == IsViewable;
  state.frame = cardinals(display, window, "_NET_FRAME_EXTENTS", 4).value_or(std::vector<long>{});
  const auto held = atoms(display, window, "_NET_WM_STATE");
  const auto holds = [&](const char* name) {
    return std::find(held.begin(), held.end(), XInternAtom(display, name, False)) != held.end();
  };
  state.maximized = holds("_NET_WM_STATE_MAXIMIZED_VERT") && holds("_NET_WM_STATE_MAXIMIZED_HORZ");
  state.iconic = iconic(display, window);
  if (const auto told = impl_->announced.find(window); told != impl_->announced.end()) {
    state.announced = told->second;
  }
  return state;
}

std::optional<Display::State> Display::wait_for_state(
    unsigned long window, const std::function<bool(const State&)>& holds,
    std::chrono::milliseconds patience) {
  ::Display* display = impl_->display;
  watch_client(display, window);
  std::optional<State> now;
  const bool held = until(
      display, Clock::now() + patience,
      [&] {
        now = state(window);
        return now && holds(*now);
      },
      [&](const XEvent& event) { impl_->heard(event); });
  return held ? now : std::nullopt;
}

bool Display::wait_for_pointer_grab(unsigned long window, const std::function<void()>& action,
                                    std::chrono::milliseconds patience) {
  return wait_for_crossing(impl_->display, window, LeaveNotify, NotifyGrab, action, patience,
                           [&](const XEvent& event) { impl_->heard(event); });
}

bool Display::wait_for_pointer_ungrab(unsigned long window, const std::function<void()>& action,
                                      std::chrono::milliseconds patience) {
  return wait_for_crossing(impl_->display, window, EnterNotify, NotifyUngrab, action, patience,
                           [&](const XEvent& event) { impl_->heard(event); });
}

Display::Geometry Display::geometry(unsigned long window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(impl_->display, window, &attributes);
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(impl_->display, window, DefaultRootWindow(impl_->display), 0, 0, &x, &y,
                        &child);
  return Geometry{x, y, attributes.width, attributes.height};
}

std::optional<std::vector<long>> Display::frame_extents(unsigned long window) {
  return cardinals(impl_->display, window, "_NET_FRAME_EXTENTS", 4);
}

void Display::request_close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(impl_->display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(impl_->display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(impl_->display, window, False, NoEventMask, &event);
  XFlush(impl_->display);
}

void Display::paint_desktop(std::uint32_t rgb) {
  Window root = DefaultRootWindow(impl_->display);
  XSetWindowBackground(impl_->display, root, rgb);
  XClearWindow(impl_->display, root);
  XSync(impl_->display, False);
}

std::vector<std::uint32_t> Display::pixels(const Geometry& area) {
  Window root = DefaultRootWindow(impl_->display);
  XImage* image = XGetImage(impl_->display, root, area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  std::vector<std::uint32_t> out;
  if (image == nullptr) return out;
  out.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
  }
  XDestroyImage(image);
  return out;
}

std::optional<std::vector<std::uint32_t>> Display::wait_for_pixels(
    const Geometry& area, const std::function<bool(const std::vector<std::uint32_t>&)>& done,
    std::chrono::milliseconds patience) {
  ::Display* display = impl_->display;
  int event_base = 0;
  int error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    throw std::runtime_error("the X server has no DAMAGE extension");
  }
  // The root window's damage is whatever is drawn anywhere on the screen. Each
  // reading first empties it, so that drawing after the reading wakes the wait.
  const Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
  std::vector<std::uint32_t> now;
  const bool held = until(
      display, Clock::now() + patience,
      [&] {
        XDamageSubtract(display, damage, None, None);
        now = pixels(area);
        return done(now);
      },
      [&](const XEvent& event) { impl_->heard(event); });
  XDamageDestroy(display, damage);
  XSync(display, False);
  if (!held) return std::nullopt;
  return now;
}

std::optional<std::string> Display::wait_for_cursor(
    const std::function<bool(const std::string&)>& holds, std::chrono::milliseconds patience) {
  ::Display* display = impl_->display;
  int event_base = 0;
  int error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) {
    throw std::runtime_error("the X server has no XFIXES extension");
  }
  const Window root = DefaultRootWindow(display);
  XFixesSelectCursorInput(display, root, XFixesDisplayCursorNotifyMask);
  std::string now;
  const bool held = until(
      display, Clock::now() + patience,
      [&] {
        XFixesCursorImage* cursor = XFixesGetCursorImage(display);
        now = cursor != nullptr && cursor->name != nullptr ? cursor->name : "";
        if (cursor != nullptr) XFree(cursor);
        return holds(now);
      },
      [&](const XEvent& event) { impl_->heard(event); });
  XFixesSelectCursorInput(display, root, 0);
  XSync(display, False);
  if (!held) return std::nullopt;
  return now;
}

void Display::save_screen(const std::filesystem::path& file) {
  const int width = DisplayWidth(impl_->display, DefaultScreen(impl_->display));
  const int height = DisplayHeight(impl_->display, DefaultScreen(impl_->display));
  const auto all = pixels({0, 0, width, height});
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (const std::uint32_t pixel : all) {
    const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                         static_cast<char>(pixel)};
    out.write(rgb, 3);
  }
}

std::optional<int> run(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment) {
  try {
    const pid_t pid = spawn(argv, environment, -1, -1, {});
    const int pidfd = open_pidfd(pid);
    auto code = reap_child(pid, pidfd, Clock::now() + kPatience);
    close(pidfd);
    return code;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace weft::e2e
