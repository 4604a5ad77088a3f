// Semantic versions as Semantic Versioning 2.0.0 writes them, with one extension of the
// ordering: build metadata breaks the ties that precedence leaves, so that a rebuild of a
// release counts as newer than the release.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace semver {

/// A parsed version. `pre` and `build` hold the dot-separated identifiers as written,
/// without their "-" and "+"; empty when the version has none.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;

  /// Parses MAJOR.MINOR.PATCH[-PRE][+BUILD] strictly: no leading "v", no white space, no
  /// leading zeros in the three numbers nor in numeric pre-release identifiers (build
  /// identifiers may have them), no empty identifiers, only ASCII letters, digits and
  /// "-" in identifiers, numbers up to 2^64 - 1. The error text names the part at fault.
  static base::Result<Version> parse(std::string_view text);

  /// The canonical text: what parse() read, since parsing accepts canonical texts only.
  std::string to_string() const;

  /// Equal in major, minor, patch, pre-release and build metadata.
  bool operator==(const Version&) const = default;

  /// Precedence: major, minor and patch as numbers; a version with a pre-release part
  /// ranks below the same version without one; pre-release identifiers compare one by one,
  /// numeric ones as numbers and below alphanumeric ones, alphanumeric ones by their
  /// bytes, a longer list above its own prefix. When all of that is equal, build metadata
  /// decides by the same rules, an empty build part ranking below any other. Numeric build
  /// identifiers of equal value ("1", "01") rank by length, so that the order agrees with
  /// equality.
  std::strong_ordering operator<=>(const Version& other) const;
};

}  // namespace semver
