#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "base/hex.hpp"
#include "base/json_depth.hpp"
#include "base/secret.hpp"

namespace {

TEST(Hex, AppendsTwoDigitsPerByteInTheCaseAsked) {
  std::string out = "x";
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
  base::append_hex(out, bytes);
  EXPECT_EQ(out, "x000fa0ff5c");
  base::append_hex(out, 0xab, base::HexCase::Upper);
  EXPECT_EQ(out, "x000fa0ff5cAB");
}

TEST(Hex, ReadsDigitsOfEitherCaseAndNothingElse) {
  const struct {
    char32_t given;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'g', -1},      {'G', -1},
               {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {U'\uFF10', -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(base::hex_value(c.given), c.value) << static_cast<std::uint32_t>(c.given);
  }
}

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(base::equals_ignoring_ascii_case("Content-TYPE", "content-type"));
  EXPECT_FALSE(base::equals_ignoring_ascii_case("content-type", "content-typ"));
  EXPECT_FALSE(base::equals_ignoring_ascii_case("@[", "`{"));
  EXPECT_TRUE(base::equals_ignoring_ascii_case(U"%2E", U"%2e"));
  EXPECT_FALSE(base::equals_ignoring_ascii_case(U"\u00C9", U"\u00E9"));
}

TEST(Secret, EqualOnlyWhenEveryByteIs) {
  EXPECT_TRUE(base::equal_in_constant_time("", ""));
  EXPECT_TRUE(base::equal_in_constant_time("0f3a", "0f3a"));
  EXPECT_FALSE(base::equal_in_constant_time("0f3a", "0f3b"));
  EXPECT_FALSE(base::equal_in_constant_time("0f3a", "0f3"));
  EXPECT_FALSE(base::equal_in_constant_time(std::string_view("a\0b", 3), "a"));
}

TEST(JsonDepth, FindsTheBracketThatOpensOneLevelTooMany) {
  const struct {
    std::string_view text;
    std::optional<std::size_t> at;
  } cases[] = {
      {"[[1]]", std::nullopt},   {"[[[1]]]", 2},
      {R"({"a":{"b":[]}})", 10}, {R"(["[[[", {"k\"[[[": 1}])", std::nullopt},
      {"[]{}[]", std::nullopt},  {"]][[[[", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::json_nesting_beyond(c.text, 2), c.at) << c.text;
  }
}

}  // namespace
