// application/x-www-form-urlencoded: parsing any bytes, and the serializer's output
// reading back as the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/form.hpp"
#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const url::FormPairs pairs = url::parse_form(input);
  // Parsing, serializing and parsing again must give the same pairs, so nothing parse_form reads
  // is lost by the serializer's escaping.
  if (url::parse_form(url::serialize_form(pairs)) != pairs) std::abort();
  (void)url::percent_decode(input);
  (void)url::percent_encode(input, url::EncodeSet::Userinfo);

  url::Url target = *url::Url::parse("https://site.example/p?a=1");
  // Appending the fuzzed pairs to a fixed URL's query must leave an href that still parses.
  target.append_query_pairs(pairs);
  if (!url::Url::parse(target.href())) std::abort();
  return 0;
}
