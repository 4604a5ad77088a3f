// Hand-over frames a second launch sends: any body decodes to one hand-over or to
// nothing, and a decoded one encodes back to the same frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "handover.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto handover = weft::plugins::decode_handover(body);
  if (!handover) return 0;
  const std::string frame = weft::plugins::encode_handover(*handover);
  if (frame.size() < 4 || std::string_view(frame).substr(4) != body) std::abort();
  return 0;
}
