#include "desktop/app_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "base/hex.hpp"
#include "base/unique_fd.hpp"

namespace halvorine {

namespace {

void append_hex_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  base::append_hex(out, byte);
}

bool is_continuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

// The length of the well-formed UTF-8 character that starts `text` (1 to 4), or 0
// when it doesn't start with one: a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF or a character cut short.
std::size_t utf8_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The bounds of the second byte, which rule out overlong forms, surrogates and
  // code points past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

std::string seconds_since_epoch(std::chrono::system_clock::time_point now) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::to_string(seconds < 0 ? 0 : seconds);
}

std::string line_of(std::chrono::system_clock::time_point now, std::string_view target,
                    std::string_view body) {
  std::string line = seconds_since_epoch(now);
  line += " [";
  line += target;
  line += "] ";
  line += body;
  line += '\n';
  return line;
}

// Opens the log for appending, creating it and its folders. O_APPEND makes the
// kernel place each write at the end of the file atomically, so one write() per
// entry keeps entries whole however many processes append at once. The log is
// the user's own: nobody else may read it.
base::UniqueFd open_log(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  return base::UniqueFd(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
}

}  // namespace

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      append_hex_escape(out, byte);
    } else if (byte >= 0x80) {
      const std::size_t length = utf8_length(text.substr(i));
      if (length == 0) {
        append_hex_escape(out, byte);
        ++i;
        continue;
      }
      // U+2028 and U+2029 in UTF-8: E2 80 A8 and E2 80 A9.
      const std::string_view character = text.substr(i, length);
      if (character == "\xE2\x80\xA8") {
        out += "\\u2028";
      } else if (character == "\xE2\x80\xA9") {
        out += "\\u2029";
      } else {
        out += character;
      }
      i += length;
      continue;
    } else {
      out += text[i];
    }
    ++i;
  }
  return out;
}

std::string log_slot(std::string_view text, std::size_t slot_bytes) {
  if (text.size() <= slot_bytes) return escape_log_text(text);
  // A character that the bound splits is left out whole.
  std::size_t kept = slot_bytes;
  std::size_t lead = slot_bytes;
  while (lead > 0 && slot_bytes - lead < 3 &&
         is_continuation(static_cast<unsigned char>(text[lead]))) {
    --lead;
  }
  if (lead < slot_bytes && lead + utf8_length(text.substr(lead)) > slot_bytes) kept = lead;
  return escape_log_text(text.substr(0, kept)) + "\xE2\x80\xA6 [" +
         std::to_string(text.size() - kept) + " bytes cut]";
}

std::string log_line(std::chrono::system_clock::time_point now, std::string_view target,
                     std::string_view message) {
  return line_of(now, target, log_slot(message, AppLogLimits{}.slot_bytes));
}

AppLog::AppLog(std::optional<std::filesystem::path> path, AppLogLimits limits, Clock clock)
    : path_(std::move(path)), limits_(limits), clock_(std::move(clock)) {}

AppLog::~AppLog() {
  tell_repeats();
}

void AppLog::tell_repeats() const {
  if (!path_) return;
  const std::lock_guard lock(mutex_);
  tell_repeats_at(clock_());
}

void AppLog::write(std::string_view message) const {
  if (path_) add(log_slot(message, limits_.slot_bytes));
}

void AppLog::write_fault(std::string_view description,
                         const std::optional<std::string>& message) const {
  if (!path_) return;
  // The description's own line break stays; the message's are escaped like any.
  std::string body = "panic: " + log_slot(description, limits_.slot_bytes);
  if (message) body += ":\n" + log_slot(*message, limits_.slot_bytes);
  add(std::move(body));
}

void AppLog::add(std::string body) const {
  const std::lock_guard lock(mutex_);
  const auto now = clock_();
  if (body == last_body_) {
    ++untold_repeats_;
    if (now - last_told_ >= limits_.repeat_summary_every) tell_repeats_at(now);
    return;
  }
  tell_repeats_at(now);
  append(now, body);
  last_body_ = std::move(body);
  last_told_ = now;
}

void AppLog::tell_repeats_at(std::chrono::system_clock::time_point now) const {
  if (untold_repeats_ == 0) return;
  append(now, "last message repeated " + std::to_string(untold_repeats_) +
                  (untold_repeats_ == 1 ? " more time" : " more times"));
  untold_repeats_ = 0;
  last_told_ = now;
}

void AppLog::append(std::chrono::system_clock::time_point now, std::string_view body) const {
  const std::string line = line_of(now, "app", body);
  base::UniqueFd file = open_log(*path_);
  if (file.get() < 0) return;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<std::uintmax_t>(info.st_size) + line.size() > limits_.file_bytes) {
    // The older file makes room for this one, which starts afresh with the line.
    const std::filesystem::path older = path_->string() + ".1";
    if (std::rename(path_->c_str(), older.c_str()) == 0) file = open_log(*path_);
    if (file.get() < 0) return;
  }
  (void)!::write(file.get(), line.data(), line.size());
}

}  // namespace halvorine
