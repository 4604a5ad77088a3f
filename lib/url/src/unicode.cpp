/*
 * Converts between UTF-8 bytes and code points. decode_utf8 turns bytes into a u32string and
 * replaces malformed input with U+FFFD. append_utf8 and encode_utf8 write code points back out as
 * UTF-8, and repair_utf8 chains the two so any byte string comes out as well-formed UTF-8.
 */
#include "unicode.hpp"

namespace url::detail {

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  char32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  // These are the bounds for the next continuation byte; a lead byte may narrow them, and each
  // accepted continuation resets them to 80..BF.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (byte <= 0x7F) {
        out += static_cast<char32_t>(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // E0 and ED narrow the next byte's range to rule out overlong forms and
        // surrogates; F0 and F4 below do the same for overlong and > U+10FFFF.
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        code_point = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = byte & 0x07;
      } else {
        out += U'\uFFFD';
      }
      continue;
    }
    // An out-of-range byte is not consumed because i stays put, so it is read again as a lead
    // byte: E2 82 41 gives U+FFFD and then 'A'.
    if (byte < lower || byte > upper) {
      // The sequence so far is one replacement; this byte starts afresh.
      code_point = 0;
      needed = 0;
      seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += U'\uFFFD';
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++seen == needed) {
      out += code_point;
      code_point = 0;
      needed = 0;
      seen = 0;
    }
  }
  // Input that ends partway through a sequence adds one final U+FFFD.
  if (needed != 0) out += U'\uFFFD';
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Example: for U+20AC, 0x20AC>>12 is 2, (0x20AC>>6)&0x3F is 2 and 0x20AC&0x3F is 0x2C, which
    // gives the bytes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

std::string repair_utf8(std::string_view bytes) {
  return encode_utf8(decode_utf8(bytes));
}

}  // namespace url::detail
