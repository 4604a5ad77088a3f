// The release manifest as an update endpoint answers it: the JSON text, the
// manifest record and its date.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json.hpp"
#include "updates/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)halvorine::updates::check_rfc3339(input);
  auto document = json::Document::parse(input);
  if (!document) return 0;
  auto manifest = halvorine::updates::read_manifest(*document, document->root());
  if (!manifest) return 0;
  (void)manifest->version.to_string();
  if (manifest->single) (void)manifest->single->url.href();
  return 0;
}
