/*
 * Encodes bytes three at a time as four symbols, and decodes through a 256-entry reverse table
 * built at compile time. The decoder reads every group before the last as four plain symbols, then
 * checks the last group for where padding stands, how many symbols it has and whether its spare
 * bits are zero, so that each byte string has exactly one accepted text.
 */
#include "base64/base64.hpp"

#include <array>
#include <cstdint>

namespace base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  // Every byte outside the alphabet, "=" included, maps to kInvalid; decode() checks for "="
  // before it looks a byte up.
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

base::Unexpected<std::string> invalid_symbol(unsigned char byte, std::size_t offset) {
  return base::unexpected("Invalid symbol " + std::to_string(byte) + ", offset " +
                          std::to_string(offset) + ".");
}

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // The missing low bytes stay zero, so the spare bits come out zero as decode() requires: "A"
  // (65) gives n = 0x410000, then "Q", "Q", "=", "=".
  std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out += kAlphabet[n >> 18 & 63];
  out += kAlphabet[n >> 12 & 63];
  out += rest == 2 ? kAlphabet[n >> 6 & 63] : kPad;
  out += kPad;
  return out;
}

base::Result<std::string> decode(std::string_view text) {
  std::string out;
  if (text.empty()) return out;

  // Every group before the last is four plain symbols; only the last may hold padding.
  const std::size_t tail = text.size() % 4 == 0 ? 4 : text.size() % 4;
  // The last group holds one to four symbols: a text of length 6 gives tail 2 and last_begin 4, a
  // text of length 8 gives tail 4 and last_begin 4.
  const std::size_t last_begin = text.size() - tail;
  out.reserve(last_begin / 4 * 3 + 2);
  for (std::size_t i = 0; i < last_begin; i += 4) {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      const std::uint8_t value = kTable[byte];
      if (value == kInvalid) return invalid_symbol(byte, i + k);
      n = n << 6 | value;
    }
    out += static_cast<char>(n >> 16 & 0xFF);
    out += static_cast<char>(n >> 8 & 0xFF);
    out += static_cast<char>(n & 0xFF);
  }

  std::uint32_t n = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  std::size_t first_pad = 0;
  for (std::size_t k = 0; k < tail; ++k) {
    const std::size_t offset = last_begin + k;
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte == kPad) {
      // Padding completes a group of two or three symbols; it can't open one.
      if (k < 2) return invalid_symbol(byte, offset);
      // Only the first "=" is remembered, so a symbol found after padding reports that offset.
      if (padding++ == 0) first_pad = offset;
      continue;
    }
    if (padding > 0) return invalid_symbol(kPad, first_pad);
    const std::uint8_t value = kTable[byte];
    if (value == kInvalid) return invalid_symbol(byte, offset);
    n = n << 6 | value;
    ++symbols;
  }
  // A text like "QQQQQ" leaves one symbol in its last group and gives "Invalid input length: 5".
  if (symbols < 2) return base::unexpected("Invalid input length: " + std::to_string(text.size()));
  // "QQ=" has 2 symbols and 1 pad, 3 in all, so it fails here.
  if ((symbols + padding) % 4 != 0) return base::unexpected(std::string("Invalid padding"));

  // `symbols` six-bit values give symbols * 6 / 8 whole bytes; the bits left over must be
  // zero in the canonical encoding.
  const std::size_t whole = symbols * 6 / 8;
  // Two symbols carry 12 bits: 1 byte and 4 spare. Three symbols carry 18 bits: 2 bytes and 2
  // spare. Four symbols carry 24 bits and none spare.
  const std::size_t spare = symbols * 6 - whole * 8;
  // "QR==" gives n = 16 << 6 | 17 = 1041, whose low 4 bits are 1, so it is refused.
  if ((n & ((1u << spare) - 1)) != 0) {
    const std::size_t offset = last_begin + symbols - 1;
    return base::unexpected("Invalid last symbol " +
                            std::to_string(static_cast<unsigned char>(text[offset])) + ", offset " +
                            std::to_string(offset) + ".");
  }
  n >>= spare;
  // Writes the high byte first, counting b down from whole - 1 to 0.
  for (std::size_t b = whole; b-- > 0;) out += static_cast<char>(n >> (8 * b) & 0xFF);
  return out;
}

}  // namespace base64
