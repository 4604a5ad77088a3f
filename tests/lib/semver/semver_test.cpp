/*
 * Checks a semantic version parser and its Version type: parsing into major, minor, patch,
 * pre-release and build parts, printing back the same text, refusing non-canonical text with a
 * message that names the failing part, and ordering and equality. The helper v() parses text that
 * must be valid; other texts are handed straight to parse() to read its error.
 */
#include "semver/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses text the test expects to be valid and records a failure with the parser's message if not.
semver::Version v(std::string_view text) {
  auto parsed = semver::Version::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error());
  // A default Version stands in after a failure, so the test goes on and reports every bad text
  // instead of stopping.
  return parsed.value_or(semver::Version{});
}

TEST(Semver, ParsesCanonicalTextsIntoTheirParts) {
  const auto full = v("1.22.333-rc.1.x-y+build.007");
  EXPECT_EQ(full.major, 1u);
  EXPECT_EQ(full.minor, 22u);
  EXPECT_EQ(full.patch, 333u);
  EXPECT_EQ(full.pre, "rc.1.x-y");
  EXPECT_EQ(full.build, "build.007");

  // Each canonical text must print back unchanged. The list includes the largest 64-bit major
  // number, a hyphen-only pre-release and a numeric pre-release identifier too long for 64 bits.
  for (const char* text : {"0.0.0", "0.1.0", "1.0.0-0", "1.0.0-alpha", "1.0.0+20130313144700",
                           "1.0.0-beta+exp.sha.5114f85", "1.0.0--", "1.0.0-0A.is.legal",
                           "18446744073709551615.0.0", "1.0.0-99999999999999999999999"}) {
    EXPECT_EQ(v(text).to_string(), text);
  }
}

TEST(Semver, RefusesNonCanonicalTextsNamingThePart) {
  // Each message names what the parser was reading when it stopped; a non-ASCII byte is named by
  // its decimal value.
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty string, expected a semver version"},
      {"v1.0.0", "unexpected character 'v' while parsing major version number"},
      {"1.0", "unexpected end of input while parsing patch version number"},
      {"1..0", "unexpected character '.' while parsing minor version number"},
      {"01.0.0", "invalid leading zero in major version number"},
      {"1.00.0", "invalid leading zero in minor version number"},
      {"1.0.00", "invalid leading zero in patch version number"},
      {"1.0.0-01", "invalid leading zero in pre-release identifier"},
      {"1.0.0-", "empty identifier segment in pre-release identifier"},
      {"1.0.0-a..b", "empty identifier segment in pre-release identifier"},
      {"1.0.0+", "empty identifier segment in build metadata"},
      {"1.0.0+a.", "empty identifier segment in build metadata"},
      {"1.0.0-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.0.0+a+b", "unexpected character '+' after build metadata"},
      {"1.0.0 ", "unexpected character ' ' after patch version number"},
      {"1.0.0.0", "unexpected character '.' after patch version number"},
      {"1.0.0-\xc3\xa9", "unexpected character byte 195 while parsing pre-release identifier"},
      {"18446744073709551616.0.0", "value of major version number exceeds 2^64 - 1"},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = semver::Version::parse(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), message) << text;
  }
}

// The list mixes precedence rules: pre-releases rank below their release, numeric identifiers
// compare by value even past 64 bits (beta.11 above beta.2), and build metadata breaks ties after
// precedence.
TEST(Semver, OrdersByPrecedenceThenBuildMetadata) {
  // Each version ranks strictly above the one before it.
  const std::vector<std::string> ascending = {
      "0.9.99",        "1.0.0-alpha",
      "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",    "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-beta.99999999999999999999",
      "1.0.0-rc.1",    "1.0.0-rc.1+build",
      "1.0.0",         "1.0.0+0",
      "1.0.0+1",       "1.0.0+01",
      "1.0.0+2",       "1.0.0+10",
      "1.0.0+10.a",    "1.0.0+a",
      "1.0.0+b",       "1.9.0",
      "1.10.0",        "2.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // Comparing every pair, each with itself too, against the comparison of their indexes checks
      // that the order is total, strict and antisymmetric.
      const auto order = v(ascending[i]) <=> v(ascending[j]);
      EXPECT_EQ(order, i <=> j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(v(ascending[i]) == v(ascending[j]), i == j);
    }
  }
}

TEST(Semver, EqualityCoversEveryPart) {
  EXPECT_EQ(v("0.1.0-rc.1+b"), v("0.1.0-rc.1+b"));
  // Build metadata takes part in equality, so two versions of equal precedence can still differ.
  EXPECT_NE(v("0.1.0"), v("0.1.0+b"));
  EXPECT_NE(v("0.1.0"), v("0.1.0-rc"));
  EXPECT_NE(v("0.1.0"), v("0.1.1"));
}

}  // namespace
