// Update buffers made from bytes that a test has at hand.
#pragma once

#include <cstdint>
#include <new>
#include <span>

#include "updates/byte_buffer.hpp"

namespace test_support {

/// A buffer holding a copy of `bytes`, whose cap is their size. Throws
/// std::bad_alloc when the system has no memory for it.
inline halvorine::updates::ByteBuffer buffer_copy_of(std::span<const std::uint8_t> bytes) {
  halvorine::updates::ByteBuffer buffer(bytes.size());
  if (!buffer.append(bytes)) throw std::bad_alloc();
  return buffer;
}

}  // namespace test_support
