// Bytes that arrive piece by piece, in one block of memory that grows in place: what it
// holds is never copied to make room, and it never takes more than its cap.
//
// The block's address space, the cap rounded up to whole huge pages, is reserved by the
// first append and made usable as the bytes come; the system gives it real memory only
// where bytes are written. So a buffer costs about its size in memory, whatever its cap,
// and its data stays where it is while it grows: another thread may read the bytes
// appended so far while more are appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace halvorine::updates {

class ByteBuffer {
 public:
  /// An empty buffer that holds no memory yet and never grows past `cap` bytes.
  explicit ByteBuffer(std::size_t cap = 0) : cap_(cap) {}

  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ~ByteBuffer();

  /// Appends `bytes` at the end. False, and nothing appended, when the buffer would grow
  /// past its cap or the system gives it no more memory.
  [[nodiscard]] bool append(std::span<const std::uint8_t> bytes);

  /// Makes the buffer usable up to `size` bytes, or up to its cap if that is less,
  /// without appending, and gives the usable room after the end, where the next bytes
  /// go: at least up to there, never past the cap. The system still backs that room with memory
  /// only when it is written, or when asked to back it ahead (madvise MADV_POPULATE_WRITE, which
  /// leaves bytes as they are and so may run on another thread while this one appends). Empty when
  /// there is no room, or when the system refuses it.
  std::span<std::uint8_t> room(std::size_t size);

  /// Null until the first byte is appended; from then on it never changes.
  const std::uint8_t* data() const { return base_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> bytes() const { return {base_, size_}; }
  operator std::span<const std::uint8_t>() const { return bytes(); }

 private:
  bool grow(std::size_t size);
  void release();

  std::size_t cap_ = 0;
  std::uint8_t* base_ = nullptr;
  /// The address space reserved at `base_`, and the part of it that is usable.
  std::size_t reserved_ = 0;
  std::size_t usable_ = 0;
  std::size_t size_ = 0;
};

}  // namespace halvorine::updates
