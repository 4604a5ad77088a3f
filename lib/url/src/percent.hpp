// Percent-encoding of single code points, shared by the parser and the host parser.
#pragma once

#include <string>

#include "url/form.hpp"

namespace url::detail {

/// True when `c` belongs to `set`. Every set holds the C0 controls and all code
/// points above U+007E.
bool in_encode_set(char32_t c, EncodeSet set);

/// Appends `c` as UTF-8, each byte percent-encoded when `c` is in `set`.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

}  // namespace url::detail
