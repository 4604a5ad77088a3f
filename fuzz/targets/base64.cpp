// Base64: any text decodes or fails, a decoded text is the canonical encoding of
// its bytes, and any bytes survive encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base64/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto decoded = base64::decode(input)) {
    if (base64::encode(*decoded) != input) std::abort();
  }
  auto round = base64::decode(base64::encode(input));
  if (!round || *round != input) std::abort();
  return 0;
}
