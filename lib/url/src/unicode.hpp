// UTF-8 reading and writing for the parser: bytes in, code points inside, UTF-8 out.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

/// Reads `bytes` as UTF-8 the way the Encoding Standard's decoder does: each
/// maximal invalid subsequence becomes one U+FFFD, and a leading BOM is kept.
std::u32string decode_utf8(std::string_view bytes);

/// Appends the UTF-8 form of the scalar value `c`.
void append_utf8(std::string& out, char32_t c);

std::string encode_utf8(std::u32string_view text);

/// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace url::detail
