/*
 * Tests for ByteBuffer, which holds bytes up to a cap fixed at construction. append takes a whole
 * piece or refuses it, room exposes space past the end that a later append keeps, and moves carry
 * the bytes along. Sizes straddle 4096 bytes and the 2 and 3 MiB marks.
 */
#include "updates/byte_buffer.hpp"
#include "test_support/byte_buffer.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace halvorine::updates {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on; pieces with different
  // seeds differ, and a lost or shifted byte shows up.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

std::vector<std::uint8_t> contents(const ByteBuffer& buffer) {
  return {buffer.bytes().begin(), buffer.bytes().end()};
}

// Pieces of many sizes, across the steps in which the buffer grows, up to exactly its
// cap: every byte in order, and the data never moves.
TEST(ByteBuffer, GrowsInPlaceUpToItsCap) {
  // The sizes total 5251081 bytes, which becomes the cap, so the last piece fills the buffer
  // exactly.
  const std::size_t sizes[] = {1, 4095, 4097, std::size_t{2} << 20, 3, (std::size_t{3} << 20) + 5};
  std::size_t cap = 0;
  for (const std::size_t size : sizes) cap += size;
  ByteBuffer buffer(cap);
  // Nothing is allocated before the first append.
  EXPECT_EQ(buffer.data(), nullptr);
  std::vector<std::uint8_t> expected;
  const std::uint8_t* data = nullptr;
  for (const std::size_t size : sizes) {
    const auto piece = pattern(size, static_cast<std::uint8_t>(expected.size()));
    ASSERT_TRUE(buffer.append(piece));
    // The address seen after the first append must hold after every later one.
    if (data == nullptr) data = buffer.data();
    EXPECT_EQ(buffer.data(), data);
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(buffer.size(), cap);
  EXPECT_EQ(contents(buffer), expected);

  // A full buffer refuses one more byte but accepts an empty piece, and keeps its bytes either
  // way.
  EXPECT_FALSE(buffer.append(pattern(1, 0)));
  EXPECT_TRUE(buffer.append({}));
  EXPECT_EQ(contents(buffer), expected);
}

TEST(ByteBuffer, APieceThatDoesNotFitIsRefusedWhole) {
  // In each case the second piece passes the cap by at least one byte, e.g. 6 + 5 against 10, or
  // one byte against a zero cap after an empty first piece.
  const struct {
    std::size_t cap;
    std::size_t first;
    std::size_t second;
  } cases[] = {
      {10, 6, 5},
      {0, 0, 1},
      {std::size_t{2} << 20, (std::size_t{2} << 20) - 1, 2},
      {std::size_t{3} << 20, 1, std::size_t{3} << 20},
  };
  for (const auto& c : cases) {
    ByteBuffer buffer(c.cap);
    const auto first = pattern(c.first, 1);
    ASSERT_TRUE(buffer.append(first)) << c.cap;
    EXPECT_FALSE(buffer.append(pattern(c.second, 2))) << c.cap;
    // The refused piece leaves no partial bytes behind.
    EXPECT_EQ(contents(buffer), first) << c.cap;
  }
}

// The room after the end reaches at least as far as asked and never past the cap; the
// system may back it ahead, and what is appended there afterwards is kept.
TEST(ByteBuffer, RoomAfterTheEndStopsAtTheCap) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Only bounds are checked, not exact sizes. With cap 3 MiB, 1 MiB appended and 10 MiB asked, the
  // room must be exactly the 2 MiB that the cap leaves, and a full buffer or a zero cap leaves
  // none.
  const struct {
    std::size_t cap;
    std::size_t appended;
    std::size_t asked;
    std::size_t at_least;
  } cases[] = {
      {10 * kMiB, 1, 1 + 4 * kMiB, 4 * kMiB},
      {10 * kMiB, 0, 3 * kMiB, 3 * kMiB},
      {3 * kMiB, kMiB, 10 * kMiB, 2 * kMiB},
      {3 * kMiB + 5, 3 * kMiB, 4 * kMiB, 5},
      {3 * kMiB, 3 * kMiB, 4 * kMiB, 0},
      {10 * kMiB, 2 * kMiB, kMiB, 0},
      {0, 0, kMiB, 0},
  };
  for (const auto& c : cases) {
    ByteBuffer buffer(c.cap);
    const auto first = pattern(c.appended, 3);
    ASSERT_TRUE(buffer.append(first)) << c.cap << " " << c.appended;
    const auto room = buffer.room(c.asked);
    EXPECT_GE(room.size(), c.at_least) << c.cap << " " << c.appended;
    EXPECT_LE(room.size(), c.cap - c.appended) << c.cap << " " << c.appended;
    EXPECT_EQ(buffer.size(), c.appended);
    if (room.empty()) continue;
    EXPECT_EQ(room.data(), buffer.data() + c.appended);
    // From the start of the page, as madvise wants.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto* const start = reinterpret_cast<std::uint8_t*>(
        reinterpret_cast<std::uintptr_t>(room.data()) / page * page);
    // MADV_POPULATE_WRITE faults every page of the room in for writing, so a return of 0 shows the
    // whole room is mapped and writable before anything is appended there.
    ASSERT_EQ(madvise(start, static_cast<std::size_t>(room.data() + room.size() - start),
                      MADV_POPULATE_WRITE),
              0);
    // Filling exactly the room is accepted, and those bytes follow the first piece.
    const auto second = pattern(room.size(), 5);
    ASSERT_TRUE(buffer.append(second));
    auto expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(contents(buffer), expected) << c.cap << " " << c.appended;
  }
}

TEST(ByteBuffer, CopiesAndMoves) {
  const auto bytes = pattern(5000, 9);
  ByteBuffer copy = test_support::buffer_copy_of(bytes);
  EXPECT_EQ(contents(copy), bytes);
  EXPECT_FALSE(copy.append(pattern(1, 0)));  // its cap is its size

  ByteBuffer moved(std::move(copy));
  EXPECT_EQ(contents(moved), bytes);
  ByteBuffer assigned(7);
  ASSERT_TRUE(assigned.append(pattern(3, 0)));
  // Move-assigning over a buffer that already held three bytes leaves only the moved contents.
  assigned = std::move(moved);
  EXPECT_EQ(contents(assigned), bytes);
  EXPECT_TRUE(test_support::buffer_copy_of({}).empty());
}

}  // namespace
}  // namespace halvorine::updates
