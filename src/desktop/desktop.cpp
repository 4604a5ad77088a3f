#include "desktop/desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "base/unique_fd.hpp"
#include "json/json.hpp"
#include "weft/task.hpp"

namespace halvorine {

namespace {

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

// Appends `text` with a single write, creating the log's folders first.
void append_to_log(const std::filesystem::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  // O_APPEND makes the kernel place each write at the end of the file atomically,
  // so one write() per entry keeps entries whole however many threads and
  // processes append at once. The log is the user's own: nobody else may read it.
  const base::UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) return;
  (void)!::write(file.get(), text.data(), text.size());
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

std::string escape_log_text(std::string_view text) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  // U+2028 and U+2029 in UTF-8: E2 80 A8 and E2 80 A9.
  constexpr std::string_view kSeparatorLead = "\xE2\x80";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0f];
    } else if (text.substr(i, 2) == kSeparatorLead && i + 2 < text.size() &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string log_line(std::chrono::system_clock::time_point now, std::string_view target,
                     std::string_view message) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::string line = std::to_string(seconds < 0 ? 0 : seconds);
  line += " [";
  line += target;
  line += "] ";
  line += escape_log_text(message);
  line += '\n';
  return line;
}

void write_log_line(const std::filesystem::path& path, std::string_view target,
                    std::string_view message) {
  append_to_log(path, log_line(std::chrono::system_clock::now(), target, message));
}

std::string address_for_log(const url::Url& address) {
  const std::string& text = address.href();
  if (address.password().empty()) return text;
  // The serializer writes "scheme://user:password@" and percent-encodes "@" inside
  // user information, so the first "@" ends the password.
  const std::size_t begin = text.find(':', address.scheme().size() + 3);
  const std::size_t end = text.find('@', begin);
  return text.substr(0, begin + 1) + "***" + text.substr(end);
}

void log_app(const Desktop& desktop, std::string_view message) {
  if (desktop.log_path) write_log_line(*desktop.log_path, "app", message);
}

weft::FaultHook log_panic(weft::App app, weft::FaultHook previous) {
  return [app = std::move(app), previous = std::move(previous)](const weft::FaultInfo& info) {
    const Desktop& desktop = app.state<Desktop>();
    if (desktop.log_path) {
      // The description's own line break stays; the message's are escaped like any.
      const weft::FaultInfo location{std::nullopt, info.file, info.line, info.column};
      const std::string head = "panic: " + weft::describe(location);
      std::string entry =
          log_line(std::chrono::system_clock::now(), "app", info.message ? head + ":" : head);
      if (info.message) entry += escape_log_text(*info.message) + "\n";
      append_to_log(*desktop.log_path, entry);
    }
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
