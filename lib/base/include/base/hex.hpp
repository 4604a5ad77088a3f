// Hexadecimal digits, as keys, escapes and percent-encodings write them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace base {

enum class HexCase { Lower, Upper };

/// The hexadecimal digit of `value`, which is below 16.
constexpr char hex_digit(unsigned value, HexCase letters = HexCase::Lower) {
  return (letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF")[value];
}

/// The value of the hexadecimal digit `c` in either case, or -1 for any other
/// code point.
constexpr int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

/// Appends `byte` as two hexadecimal digits, the high one first.
inline void append_hex(std::string& out, std::uint8_t byte, HexCase letters = HexCase::Lower) {
  out += hex_digit(byte >> 4, letters);
  out += hex_digit(byte & 0x0f, letters);
}

/// Appends every byte as two lower-case hexadecimal digits.
inline void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) append_hex(out, byte);
}

}  // namespace base
