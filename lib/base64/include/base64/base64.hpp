// Base64 with the standard alphabet of RFC 4648 ("A"-"Z", "a"-"z", "0"-"9", "+", "/")
// and "=" padding. Signatures and keys travel in this form; the decoder is strict so that
// one text has exactly one reading.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace base64 {

/// The canonical padded form of `bytes`: four symbols for every three bytes, the last
/// group completed with one or two "=".
std::string encode(std::string_view bytes);

/// Decodes the canonical padded form into bytes. The empty text decodes to no bytes.
///
/// The text is read in groups of four symbols; the last group is the final one to four
/// bytes (four when the length is a multiple of four). The first rule that a text breaks,
/// reading from its start, gives the error text:
///
/// - "Invalid symbol {}, offset {}.": a byte outside the alphabet, given as a decimal
///   number, with its offset from the start. "=" counts as such a byte where padding can't
///   stand: anywhere before the last group, as the first or second symbol of the last
///   group, and when anything but "=" follows it (the offset is then that of the first "=").
/// - "Invalid input length: {}": the last group holds a single symbol, which carries too
///   few bits for a byte; the slot holds the length of the text.
/// - "Invalid padding": the last group holds two or three symbols that aren't completed
///   to four by "=" ("QQ", "QUI", "QQ=").
/// - "Invalid last symbol {}, offset {}.": the last symbol carries bits that no decoded
///   byte uses, so the text isn't the canonical encoding ("QR==" for "A"); the byte value
///   in decimal and its offset.
base::Result<std::string> decode(std::string_view text);

}  // namespace base64
