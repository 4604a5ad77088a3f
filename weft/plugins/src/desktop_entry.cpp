/*
 * Builds the texts of per-user URL-scheme registration: a desktop entry whose Exec line starts a
 * program with a link, and a mimeapps.list edited so that a MIME type's default names that entry.
 * Text bound for an entry passes string_value, which checks UTF-8 and applies the value escapes;
 * exec_argument adds the Exec quoting before that. data_home and config_home resolve the XDG
 * folders these files live in.
 */
#include "desktop_entry.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace weft::plugins {

namespace {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      point = lead & 0x07;
    } else {
      // Reached by continuation bytes 0x80–0xBF as leads, by 0xC0 and 0xC1 (which only begin
      // overlong two-byte forms) and by 0xF5 up.
      return false;
    }
    // A lead at index i needs all its extra bytes inside the text, that is i + extra < size.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((extra == 2 && point < 0x800) || (extra == 3 && point < 0x10000) ||
        (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
      // E0 80 80 decodes to 0 (overlong), ED A0 80 to 0xD800 (a surrogate) and F4 90 80 80 to
      // 0x110000; each is refused here.
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The escapes of a desktop entry's string values.
base::Result<std::string> string_value(std::string_view text) {
  if (!valid_utf8(text)) return base::unexpected(std::string("the text isn't UTF-8"));
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          return base::unexpected(std::string("the text holds a control character"));
        }
        out += c;
    }
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A trailing '\r' is dropped too, so lines of a file with CRLF endings compare equal.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

base::Result<std::filesystem::path> xdg_home(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return base::unexpected(std::string("neither ") + variable + " nor HOME is set");
  }
  return std::filesystem::path(home) / fallback;
}

}  // namespace

base::Result<std::string> exec_argument(std::string_view program) {
  std::string quoted = "\"";
  for (const char c : program) {
    // Traced for /x/a$b: this loop gives "/x/a\$b" in quotes, then string_value doubles the
    // backslash, so the file holds "/x/a\\$b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A '%' starts a field code in Exec, so a literal one is written as "%%".
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return string_value(quoted);
}

base::Result<std::string> scheme_handler_entry(std::string_view name, std::string_view program,
                                               std::string_view scheme) {
  auto exec = exec_argument(program);
  if (!exec)
    return base::unexpected("the program path can't go in a desktop entry: " + exec.error());
  auto title = string_value(name);
  if (!title) return base::unexpected("the name can't go in a desktop entry: " + title.error());
  // The scheme goes in unescaped; register_scheme passes only checked, lowercased ones.
  return "[Desktop Entry]\nType=Application\nName=" + *title + "\nExec=" + *exec +
         " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" + std::string(scheme) +
         ";\n";
}

std::string with_default_application(std::string_view list, std::string_view mime_type,
                                     std::string_view desktop_id) {
  std::vector<std::string> lines;
  // Splitting stops at the end of the text, so a final newline adds no empty line: "a\nb\n" gives
  // two lines, and an empty list gives none.
  for (std::size_t start = 0; start < list.size();) {
    auto end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    lines.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  const std::string entry = std::string(mime_type) + "=" + std::string(desktop_id) + ";";

  std::optional<std::size_t> header;
  std::size_t last_entry = 0;  // the group's last line that isn't blank
  bool replaced = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = trimmed(lines[i]);
    if (line.starts_with('[')) {
      // Scanning ends at the first header after [Default Applications], so only that first group
      // is searched.
      if (header) break;
      // last_entry starts at the header, so an empty group gets the entry right after it.
      if (line == "[Default Applications]") header = last_entry = i;
      continue;
    }
    if (!header) continue;
    if (!line.empty()) last_entry = i;
    const auto equals = line.find('=');
    // Keys are compared exactly after trimming, and the whole line is replaced, dropping any other
    // desktop ids it listed.
    if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == mime_type) {
      lines[i] = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    if (header) {
      // Inserted after the group's last non-blank line, so blank lines before the next header stay
      // there: with the lines [Default Applications], a=b;, blank, [Added Associations], the entry
      // lands at index 2.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_entry + 1), entry);
    } else {
      lines.push_back("[Default Applications]");
      lines.push_back(entry);
    }
  }
  std::string out;
  // Every line is rejoined with "\n", so the result always ends with a newline.
  for (const auto& line : lines) out += line + "\n";
  return out;
}

base::Result<std::filesystem::path> data_home() {
  return xdg_home("XDG_DATA_HOME", ".local/share");
}

base::Result<std::filesystem::path> config_home() {
  return xdg_home("XDG_CONFIG_HOME", ".config");
}

}  // namespace weft::plugins
