#include "weft/context.hpp"

#include <brotli/decode.h>

#include <memory>

namespace weft {

namespace {

// The types a page asset can have; anything else is served as plain bytes.
std::string mime_type_of(const std::string& path) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"css", "text/css"},        {"gif", "image/gif"},         {"htm", "text/html"},
      {"html", "text/html"},      {"ico", "image/x-icon"},      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},      {"js", "text/javascript"},    {"json", "application/json"},
      {"mjs", "text/javascript"}, {"png", "image/png"},         {"svg", "image/svg+xml"},
      {"txt", "text/plain"},      {"wasm", "application/wasm"}, {"webp", "image/webp"},
      {"woff", "font/woff"},      {"woff2", "font/woff2"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return "application/octet-stream";
  }
  auto found = kTypes.find(std::string_view(path).substr(dot + 1));
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::uint8_t chunk[16384];
  for (;;) {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // Needing more input means the stored bytes end too early.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

}  // namespace

std::optional<Asset> Context::asset(const std::string& path) const {
  auto found = assets.find(path);
  if (found == assets.end()) return std::nullopt;
  auto bytes = decompress(found->second);
  if (!bytes) return std::nullopt;
  return Asset{std::move(*bytes), mime_type_of(path)};
}

const nlohmann::json* Context::component(const std::string& name) const {
  auto found = components.find(name);
  return found == components.end() ? nullptr : &found->second;
}

}  // namespace weft
