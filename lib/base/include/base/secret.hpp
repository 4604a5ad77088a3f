// Comparing secrets.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

/// True when `a` and `b` are equal, in a time that does not depend on where the
/// first difference lies, so that a guesser learns nothing from how long a wrong
/// guess took. Only the lengths, which are not secret, end it early.
inline bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace base
