// How deeply a JSON text nests, told before it is parsed.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace base {

/// The offset of the "[" or "{" that opens nesting level `limit` + 1 of the JSON
/// text `text`, or nothing when no array or object nests deeper than `limit`.
/// Brackets inside strings don't count. Text that is no JSON is scanned all the
/// same, a closing bracket too many counting as a level less: a parser refuses
/// such text later.
constexpr std::optional<std::size_t> json_nesting_beyond(std::string_view text, std::size_t limit) {
  std::ptrdiff_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > static_cast<std::ptrdiff_t>(limit)) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace base
