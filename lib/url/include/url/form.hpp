// application/x-www-form-urlencoded parsing and serializing, and the
// percent-encode sets of the URL Standard.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

/// Splits on "&", skips empty pieces, splits each at its first "=", turns "+" into
/// a space, percent-decodes, and reads the bytes as UTF-8 with each invalid
/// sequence replaced by U+FFFD.
FormPairs parse_form(std::string_view input);

/// One name or value of the serializer.
std::string encode_form_component(std::string_view text);

/// The serializer: each name and value percent-encoded with the
/// application/x-www-form-urlencoded set, spaces as "+", pairs joined by "&".
template <class Pairs>
std::string serialize_form(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += encode_form_component(name);
    out += '=';
    out += encode_form_component(value);
  }
  return out;
}

enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

/// UTF-8 percent-encodes every byte of `text` that is in `set`.
std::string percent_encode(std::string_view text, EncodeSet set);

/// Percent-decodes bytes; "%" not followed by two hex digits stays as is.
std::string percent_decode(std::string_view text);

}  // namespace url
