#include "desktop/desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "weft/task.hpp"

namespace halvorine {

namespace {

// Closes the descriptor when the line is written or abandoned.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string page_event_script(std::string_view name) {
  return "window.dispatchEvent(new Event(" + json::quote(name) + "))";
}

void dispatch_in_site_pages(const weft::App& app, const std::string& script) {
  const Desktop& desktop = app.state<Desktop>();
  for (const weft::Window& window : app.windows()) {
    const auto page = window.url();
    if (!page || !is_site_page(desktop.site.url, *page)) continue;
    (void)window.eval(script);
  }
}

// A window's address can be read only on the UI thread, so a worker hands the
// whole broadcast over to it.
weft::Task<void> dispatch_on_ui(weft::App app, std::string script) {
  co_await weft::on_ui(app, [&] { dispatch_in_site_pages(app, script); });
}

}  // namespace

bool ClosingLabels::insert(const std::string& label) {
  const std::lock_guard lock(mutex_);
  return labels_.insert(label).second;
}

bool ClosingLabels::contains(const std::string& label) const {
  const std::lock_guard lock(mutex_);
  return labels_.contains(label);
}

Desktop::Desktop(Site site, std::optional<std::filesystem::path> log_path)
    : site(std::move(site)), log_path(std::move(log_path)) {}

std::string log_line(std::chrono::system_clock::time_point now, std::string_view target,
                     std::string_view message) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::string line = std::to_string(seconds < 0 ? 0 : seconds);
  line += " [";
  line += target;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

void write_log_line(const std::filesystem::path& path, std::string_view target,
                    std::string_view message) {
  const std::string line = log_line(std::chrono::system_clock::now(), target, message);
  if (path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  // O_APPEND makes the kernel place each write at the end of the file atomically,
  // so one write() per line keeps lines whole however many threads and processes
  // append at once. The log is the user's own: nobody else may read it.
  const FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) return;
  (void)!::write(file.get(), line.data(), line.size());
}

void log_app(const Desktop& desktop, std::string_view message) {
  if (desktop.log_path) write_log_line(*desktop.log_path, "app", message);
}

weft::FaultHook log_panic(weft::App app, weft::FaultHook previous) {
  return [app = std::move(app), previous = std::move(previous)](const weft::FaultInfo& info) {
    log_app(app.state<Desktop>(), "panic: " + weft::describe(info));
    if (previous) previous(info);
  };
}

void broadcast_page_event(const weft::App& app, std::string_view name) {
  std::string script = page_event_script(name);
  if (app.on_ui_thread()) {
    dispatch_in_site_pages(app, script);
    return;
  }
  weft::spawn(app, dispatch_on_ui(app, std::move(script)));
}

}  // namespace halvorine
