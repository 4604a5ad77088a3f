#include "harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds patience) {
  std::optional<int> code;
  eventually(
      [&] {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done != pid) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      patience);
  return code;
}

bool contains(const json& event, const json& fields) {
  for (const auto& [key, value] : fields.items()) {
    if (!event.contains(key) || event[key] != value) return false;
  }
  return true;
}

}  // namespace

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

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

std::optional<json> Site::wait_for_result(const std::function<bool(const json&)>& match,
                                          std::chrono::milliseconds patience) const {
  std::optional<json> found;
  eventually(
      [&] {
        for (const auto& result : results()) {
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
  reader_ = std::thread([this, fd = out[0]] { read_events(fd); });
}

Process::~Process() {
  if (!exit_code_) kill_now();
  close(input_);
  {
    std::lock_guard lock(mutex_);
    output_closed_ = true;
  }
  reader_.join();
}

void Process::read_events(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (output_closed_) break;
    }
    // Children of the app (WebKit's) may hold the pipe open after it ends: the
    // reader looks up now and then to see whether it should stop.
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, 100) <= 0) continue;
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

std::optional<json> Process::wait_for(const std::function<bool(const json&)>& match,
                                      std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  std::optional<json> found;
  changed_.wait_for(lock, patience, [&] {
    for (const auto& event : events_) {
      if (match(event)) {
        found = event;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<json> Process::wait_for_event(const std::string& name, const json& fields,
                                            std::chrono::milliseconds patience) {
  return wait_for(
      [&](const json& event) {
        return event.value("event", "") == name && contains(event, fields);
      },
      patience);
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds patience) {
  if (!exit_code_) exit_code_ = wait_child(pid_, patience);
  return exit_code_;
}

void Process::kill_now() {
  if (exit_code_) return;
  kill(pid_, SIGKILL);
  exit_code_ = wait_child(pid_, kPatience);
}

std::unique_ptr<Process> start_app(const Home& home, const std::filesystem::path& program,
                                   const std::vector<std::string>& args,
                                   const std::filesystem::path& cwd) {
  return std::make_unique<Process>(program, args, home.environment(), cwd);
}

struct Display::Impl {
  ::Display* display = nullptr;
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

}  // namespace

std::optional<unsigned long> Display::wait_for_window(pid_t pid,
                                                      std::chrono::milliseconds patience) {
  std::optional<unsigned long> found;
  eventually(
      [&] {
        found = find_client(impl_->display, DefaultRootWindow(impl_->display), pid);
        return found.has_value();
      },
      patience);
  return found;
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
    return wait_child(spawn(argv, environment, -1, -1, {}), kPatience);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace weft::e2e
