// The URL parser on any bytes, alone and against a base. A parsed URL's
// serialization parses again to itself, and its pieces can all be read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.hpp"

namespace {

void read_all(const url::Url& parsed) {
  const url::Url again = *url::Url::parse(parsed.href());
  if (again.href() != parsed.href()) std::abort();
  (void)parsed.scheme();
  (void)parsed.username();
  (void)parsed.password();
  (void)parsed.host_text();
  (void)parsed.port_or_default();
  (void)parsed.path();
  (void)parsed.query();
  (void)parsed.fragment();
  (void)parsed.origin().serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const url::Url base = *url::Url::parse("https://user:pw@site.example:8443/a/b/c?q#f");
  if (auto parsed = url::Url::parse(input)) {
    read_all(*parsed);
    if (auto joined = parsed->join("../x?y#z")) read_all(*joined);
  }
  if (auto joined = url::Url::parse(input, &base)) read_all(*joined);
  return 0;
}
