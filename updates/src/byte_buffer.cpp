#include "updates/byte_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace halvorine::updates {
namespace {

// The size of a huge page on x86-64 and arm64. The block starts on one and is made
// usable in whole ones, so that the system can back it with them where it does: one
// page fault per 2 MiB written rather than one per 4 KiB.
constexpr std::size_t kStep = std::size_t{2} << 20;

std::size_t round_up(std::size_t n) {
  return (n + kStep - 1) / kStep * kStep;
}

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : cap_(other.cap_),
      base_(std::exchange(other.base_, nullptr)),
      reserved_(std::exchange(other.reserved_, 0)),
      usable_(std::exchange(other.usable_, 0)),
      size_(std::exchange(other.size_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    cap_ = other.cap_;
    base_ = std::exchange(other.base_, nullptr);
    reserved_ = std::exchange(other.reserved_, 0);
    usable_ = std::exchange(other.usable_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() {
  release();
}

void ByteBuffer::release() {
  if (base_ != nullptr) munmap(base_, reserved_);
  base_ = nullptr;
  reserved_ = usable_ = size_ = 0;
}

bool ByteBuffer::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() > cap_ - size_) return false;
  const std::size_t size = size_ + bytes.size();
  if (size > usable_ && !grow(size)) return false;
  std::memcpy(base_ + size_, bytes.data(), bytes.size());
  size_ = size;
  return true;
}

std::span<std::uint8_t> ByteBuffer::room(std::size_t size) {
  size = std::min(size, cap_);
  if (size <= size_) return {};
  if (size > usable_ && !grow(size)) return {};
  return {base_ + size_, std::min(usable_, cap_) - size_};
}

bool ByteBuffer::grow(std::size_t size) {
  if (base_ == nullptr) {
    if (cap_ > SIZE_MAX - 2 * kStep) return false;
    // Inaccessible address space costs no memory; one huge page more than needed
    // leaves room to start on a huge-page boundary, and is given back at once.
    const std::size_t reserved = round_up(cap_);
    void* const mapped =
        mmap(nullptr, reserved + kStep, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    auto* const start = static_cast<std::uint8_t*>(mapped);
    const std::size_t offset =
        round_up(reinterpret_cast<std::uintptr_t>(start)) - reinterpret_cast<std::uintptr_t>(start);
    if (offset > 0) munmap(start, offset);
    if (offset < kStep) munmap(start + offset + reserved, kStep - offset);
    base_ = start + offset;
    reserved_ = reserved;
    // A hint: where huge pages are off, the block is made of small ones.
    madvise(base_, reserved_, MADV_HUGEPAGE);
  }
  const std::size_t usable = std::min(reserved_, round_up(size));
  if (mprotect(base_ + usable_, usable - usable_, PROT_READ | PROT_WRITE) != 0) return false;
  usable_ = usable;
  return true;
}

}  // namespace halvorine::updates
