/*
 * Parses and orders semantic versions. A Reader holds the text and a cursor that only moves
 * forward; parse() drives it through three dot-separated numbers, an optional "-" list of
 * identifiers and an optional "+" list, then requires the end of input. Each Reader step gets the
 * name of the part it reads, so every error text says where parsing stopped. Comparison walks the
 * stored identifier lists lazily, splitting off one dot-separated identifier at a time.
 */
#include "semver/semver.hpp"

#include <algorithm>
#include <limits>

namespace semver {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view id) {
  return std::all_of(id.begin(), id.end(), is_digit);
}

std::string quote_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Printable ASCII is shown quoted, anything else as its byte value, e.g. a tab becomes "byte 9".
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  return "byte " + std::to_string(byte);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }
  // Precondition: !done(); every caller checks that first.
  char peek() const { return text_[pos_]; }

  bool take(char c) {
    if (done() || peek() != c) return false;
    ++pos_;
    return true;
  }

  base::Result<std::uint64_t> number(std::string_view part) {
    const std::size_t begin = pos_;
    while (!done() && is_digit(peek())) ++pos_;
    const std::string_view digits = text_.substr(begin, pos_ - begin);
    if (digits.empty()) return base::unexpected(unexpected_here(part));
    // A lone "0" is allowed; "01" is not.
    if (digits.size() > 1 && digits[0] == '0') {
      return base::unexpected("invalid leading zero in " + std::string(part));
    }
    std::uint64_t value = 0;
    for (char c : digits) {
      const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      // Checks that value * 10 + digit fits before computing it. For 18446744073709551615 the last
      // digit 5 meets 1844674407370955161, equal to (max - 5) / 10, so it passes; a last digit 6
      // would exceed (max - 6) / 10 = 1844674407370955160.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return base::unexpected("value of " + std::string(part) + " exceeds 2^64 - 1");
      }
      value = value * 10 + digit;
    }
    return value;
  }

  // Dot-separated identifiers up to the next "+" or the end.
  base::Result<std::string> identifiers(std::string_view part, bool numeric_leading_zero_ok) {
    const std::size_t begin = pos_;
    while (true) {
      const std::size_t id_begin = pos_;
      while (!done() && is_identifier_char(peek())) ++pos_;
      const std::string_view id = text_.substr(id_begin, pos_ - id_begin);
      if (id.empty()) {
        // An empty identifier at a dot, a "+" or the end has its own message: "1.0.0-a..b" and
        // "1.0.0-+" fail here; any other character, like "é", is reported as unexpected.
        if (done() || peek() == '.' || peek() == '+') {
          return base::unexpected("empty identifier segment in " + std::string(part));
        }
        return base::unexpected(unexpected_here(part));
      }
      // Only all-digit identifiers are held to this: "0a" passes, "01" does not.
      if (!numeric_leading_zero_ok && id.size() > 1 && id[0] == '0' && is_numeric(id)) {
        return base::unexpected("invalid leading zero in " + std::string(part));
      }
      if (!take('.')) break;
    }
    return std::string(text_.substr(begin, pos_ - begin));
  }

  std::string unexpected_here(std::string_view part) const {
    if (done()) return "unexpected end of input while parsing " + std::string(part);
    return "unexpected character " + quote_char(peek()) + " while parsing " + std::string(part);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string_view next_identifier(std::string_view& list) {
  const std::size_t dot = list.find('.');
  const std::string_view id = list.substr(0, dot);
  // The list shrinks past the identifier and its dot; the last identifier leaves it empty.
  list = dot == std::string_view::npos ? std::string_view() : list.substr(dot + 1);
  return id;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric != b_numeric) {
    // Numeric identifiers rank below alphanumeric ones: "1" < "a".
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a_numeric) {
    // Arbitrarily long numbers: without their leading zeros, the longer is the larger, and
    // equal lengths compare digit by digit.
    const std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    // "00" has no non-zero digit, so min() gives its full size and the value is empty, equal to
    // that of "0".
    const std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (auto c = a_value.size() <=> b_value.size(); c != 0) return c;
    if (auto c = a_value.compare(b_value) <=> 0; c != 0) return c;
    // Equal values are ordered by written length, so "1" < "01", keeping the order strong.
    return a.size() <=> b.size();
  }
  // Plain byte order: "B" < "a", as upper-case letters come first in ASCII.
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    if (auto c = compare_identifier(next_identifier(a), next_identifier(b)); c != 0) return c;
  }
  // The list with identifiers left ranks higher: "alpha" < "alpha.1"; two empty lists are equal.
  return !a.empty() <=> !b.empty();
}

}  // namespace

base::Result<Version> Version::parse(std::string_view text) {
  if (text.empty()) return base::unexpected(std::string("empty string, expected a semver version"));
  Reader reader(text);
  Version v;
  const std::pair<std::uint64_t*, std::string_view> numbers[] = {
      {&v.major, "major version number"},
      {&v.minor, "minor version number"},
      {&v.patch, "patch version number"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = reader.number(numbers[i].second);
    if (!n) return base::unexpected(std::move(n).error());
    *numbers[i].first = *n;
    // A missing dot is reported against the next part: "1" fails with "unexpected end of input
    // while parsing minor version number".
    if (i < 2 && !reader.take('.')) {
      return base::unexpected(reader.unexpected_here(numbers[i + 1].second));
    }
  }
  if (reader.take('-')) {
    auto pre = reader.identifiers("pre-release identifier", false);
    if (!pre) return base::unexpected(std::move(pre).error());
    v.pre = std::move(*pre);
  }
  if (reader.take('+')) {
    auto build = reader.identifiers("build metadata", true);
    if (!build) return base::unexpected(std::move(build).error());
    v.build = std::move(*build);
  }
  // Anything left over is named after the last part read: "1.0.0 " gives "unexpected character ' '
  // after patch version number".
  if (!reader.done()) {
    return base::unexpected("unexpected character " + quote_char(reader.peek()) + " after " +
                            (v.build.empty()
                                 ? v.pre.empty() ? "patch version number" : "pre-release identifier"
                                 : "build metadata"));
  }
  return v;
}

std::string Version::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The fields are stored without their "-" and "+", so they are written back here.
  if (!pre.empty()) text += "-" + pre;
  if (!build.empty()) text += "+" + build;
  return text;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A pre-release ranks below its release; an empty build part below any other.
  if (pre.empty() != other.pre.empty()) return pre.empty() <=> other.pre.empty();
  if (auto c = compare_identifiers(pre, other.pre); c != 0) return c;
  // The operands are swapped relative to the pre-release case, so an empty build ranks lower.
  if (build.empty() != other.build.empty()) return other.build.empty() <=> build.empty();
  return compare_identifiers(build, other.build);
}

}  // namespace semver
