// The host parser: domains through UTS 46, IPv4 in every number form, IPv6, and
// opaque hosts of non-special schemes.
#pragma once

#include <string_view>

#include "base/expected.hpp"
#include "url/url.hpp"

namespace url::detail {

/// Parses the host text the parser collected. `opaque` is true for non-special
/// schemes, whose hosts are kept as written (percent-encoded) unless in brackets.
base::Expected<Host, ParseError> parse_host(std::u32string_view input, bool opaque);

}  // namespace url::detail
