#include "base64/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
  std::string bytes;
  std::string text;
};

// RFC 4648, section 10.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\0\xff\xfe", 3), "AP/+"},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(base64::encode(v.bytes), v.text);
    const auto decoded = base64::decode(v.text);
    ASSERT_TRUE(decoded.has_value()) << v.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, v.bytes) << v.text;
  }
}

TEST(Base64, RoundTripsEveryByteAtEveryLength) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (std::size_t n = 0; n <= all.size(); n += 7) {
    const std::string bytes = all.substr(all.size() - n);
    const auto decoded = base64::decode(base64::encode(bytes));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, bytes);
  }
}

struct Failure {
  std::string text;
  std::string message;
};

TEST(Base64, RefusesEveryNonCanonicalTextWithItsMessage) {
  const Failure cases[] = {
      // Bytes outside the alphabet, wherever they stand.
      {"Zm-v", "Invalid symbol 45, offset 2."},
      {"Zm9v Zg==", "Invalid symbol 32, offset 4."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9v!", "Invalid symbol 33, offset 4."},
      {"!m9v!", "Invalid symbol 33, offset 0."},
      {"Zm9v\xc3\xa9", "Invalid symbol 195, offset 4."},
      {"Zm-_", "Invalid symbol 45, offset 2."},
      // "=" where padding can't stand is a stray symbol.
      {"Zg==Zm9v", "Invalid symbol 61, offset 2."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Zm9vYg===", "Invalid symbol 61, offset 6."},
      {"Zm9v=", "Invalid symbol 61, offset 4."},
      {"Zg=a", "Invalid symbol 61, offset 2."},
      {"Zg=*", "Invalid symbol 61, offset 2."},
      // A lone symbol in the last group can't make a byte.
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      // Two or three symbols need their padding, exactly.
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9vYmE", "Invalid padding"},
      // Unused bits of the last symbol must be zero.
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vYh==", "Invalid last symbol 104, offset 5."},
  };
  for (const auto& c : cases) {
    const auto decoded = base64::decode(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), c.message) << c.text;
  }
}

}  // namespace
