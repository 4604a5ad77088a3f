// Semantic versions: any text parses or fails; a parsed one prints as it was
// read and orders consistently with a second one from the same input.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "semver/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Two versions from one input, split at the first newline.
  const std::size_t split = input.find('\n');
  const std::string_view first = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? "" : input.substr(split + 1);
  auto a = semver::Version::parse(first);
  if (!a) return 0;
  if (a->to_string() != first) std::abort();
  if ((*a <=> *a) != std::strong_ordering::equal) std::abort();
  auto b = semver::Version::parse(second);
  if (!b) return 0;
  const auto forward = *a <=> *b;
  const auto backward = *b <=> *a;
  if ((forward == 0) != (*a == *b)) std::abort();
  if ((forward < 0) != (backward > 0)) std::abort();
  return 0;
}
