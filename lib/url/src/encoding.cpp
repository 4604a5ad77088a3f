/*
 * Percent-encodes and decodes URL text and reads form-encoded strings. in_encode_set decides for
 * each code point whether a given EncodeSet requires it to be escaped. append_percent_encoded
 * escapes a code point as its UTF-8 bytes, while percent_encode and encode_form_component escape
 * byte by byte. parse_form splits on '&' and '=', turns '+' into space, then percent-decodes each
 * name and value.
 */
#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "percent.hpp"
#include "unicode.hpp"
#include "url/form.hpp"

namespace url {

namespace {

// Only ASCII code points can match; testing before the cast keeps a value such as 0x122 from
// truncating to '"' and matching.
bool contains(std::string_view set, char32_t c) {
  return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

void append_percent_byte(std::string& out, unsigned char byte) {
  out += '%';
  base::append_hex(out, byte, base::HexCase::Upper);
}

}  // namespace

namespace detail {

bool in_encode_set(char32_t c, EncodeSet set) {
  // Controls, DEL and every non-ASCII code point are escaped whatever the set, so the switch only
  // sees printable ASCII.
  if (c < 0x20 || c > 0x7E) return true;
  // Each set is the one before it plus a few code points, in the Standard's order.
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return contains(" \"<>`", c);
    case EncodeSet::Query:
      return contains(" \"#<>", c);
    case EncodeSet::SpecialQuery:
      return contains(" \"#<>'", c);
    case EncodeSet::Path:
      return contains(" \"#<>?^`{}", c);
    case EncodeSet::Userinfo:
      return contains(" \"#<>?^`{}/:;=@[\\]|", c);
    case EncodeSet::Component:
      return contains(" \"#<>?^`{}/:;=@[\\]|$%&+,", c);
    case EncodeSet::FormUrlencoded:
      return contains(" \"#<>?^`{}/:;=@[\\]|$%&+,!'()~", c);
  }
  // Reached only for a value outside the listed enumerators, which is then escaped.
  return true;
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    // Only printable ASCII gets here, so the narrowing cast keeps the value.
    out += static_cast<char>(c);
    return;
  }
  // An escaped code point becomes its UTF-8 bytes, each written as %XX in upper-case hex: U+00E9
  // gives "%C3%A9".
  std::string bytes;
  append_utf8(bytes, c);
  for (const char byte : bytes) append_percent_byte(out, static_cast<unsigned char>(byte));
}

}  // namespace detail

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // Each byte of 0x80 or more is escaped on its own, so UTF-8 input becomes a run of consecutive
    // escapes.
    if (detail::in_encode_set(byte, set)) {
      append_percent_byte(out, byte);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && base::hex_value(text[i + 1]) >= 0 &&
        base::hex_value(text[i + 2]) >= 0) {
      // Two hex digits make one byte: "%2f" gives 2*16+15 = 47, '/'. A '%' not followed by two hex
      // digits is copied as is.
      out += static_cast<char>(base::hex_value(text[i + 1]) * 16 + base::hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string encode_form_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // Space is in the FormUrlencoded set, so it must be tested first to become '+' rather than
    // "%20".
    if (byte == ' ') {
      out += '+';
    } else if (detail::in_encode_set(byte, EncodeSet::FormUrlencoded)) {
      append_percent_byte(out, byte);
    } else {
      out += ch;
    }
  }
  return out;
}

FormPairs parse_form(std::string_view input) {
  FormPairs pairs;
  std::size_t start = 0;
  // The <= lets the text after the last '&' form a piece; empty pieces, as in "a&&b", are skipped.
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view piece = input.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    std::string name(piece.substr(0, equals));
    // A piece without '=' gives an empty value.
    std::string value(equals == std::string_view::npos ? std::string_view()
                                                       : piece.substr(equals + 1));
    // '+' becomes space before decoding, so an escaped "%2B" still yields a literal '+'.
    for (std::string* part : {&name, &value}) {
      for (char& c : *part) {
        if (c == '+') c = ' ';
      }
      *part = detail::repair_utf8(percent_decode(*part));
    }
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

}  // namespace url
