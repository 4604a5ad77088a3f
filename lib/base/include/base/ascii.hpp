// ASCII case, for the protocol texts (schemes, header names, escapes) whose case
// never depends on the locale.
#pragma once

#include <string_view>

namespace base {

/// `c` with A to Z made a to z; every other code unit as it is.
template <class Char>
constexpr Char ascii_lower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

namespace detail {
template <class Char>
constexpr bool equals_ignoring_ascii_case(std::basic_string_view<Char> a,
                                          std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
}  // namespace detail

/// True when `a` and `b` differ at most in the case of ASCII letters.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return detail::equals_ignoring_ascii_case(a, b);
}
constexpr bool equals_ignoring_ascii_case(std::u32string_view a, std::u32string_view b) {
  return detail::equals_ignoring_ascii_case(a, b);
}

}  // namespace base
