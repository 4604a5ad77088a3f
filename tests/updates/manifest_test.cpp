/*
 * Tests reading an update manifest from JSON, in three shapes: the per-platform form, and a single
 * top-level installer given as an object or as a six-element array. They also pin the exact error
 * text of each refusal. A helper parses the text and hands both the document and its root to
 * read_manifest. The messages are compared word for word, including those passed through from the
 * version and date readers, so any wording change in the reader must be mirrored in these tables.
 * A last test exercises the RFC 3339 timestamp check on its own.
 */
#include "updates/manifest.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace halvorine::updates {
namespace {

// The "not JSON: " prefix keeps parse failures apart from manifest refusals.
base::Result<ReleaseManifest> read(const std::string& text) {
  auto document = json::Document::parse(text);
  if (!document) return base::unexpected("not JSON: " + document.error());
  return read_manifest(*document, document->root());
}

// With platforms present, unknown fields are accepted: the extra top-level key, the per-platform
// x, and even a top-level url of the wrong type. A leading v is dropped from the version. An empty
// signature and a non-HTTP scheme are kept as given, and single stays empty.
TEST(ReadManifest, FullManifestWithPlatforms) {
  const auto manifest = read(R"({
    "version": "v1.2.0", "notes": "Fixes", "pub_date": "2026-01-02T03:04:05.123Z",
    "platforms": {
      "windows-x86_64-nsis": {"url": "https://u.example/a.exe", "signature": "c2ln", "x": 1},
      "linux-x86_64": {"url": "ftp://u.example/b", "signature": ""}
    },
    "url": 5, "extra": [1, 2]
  })");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version.to_string(), "1.2.0");
  EXPECT_EQ(manifest->notes, "Fixes");
  EXPECT_EQ(manifest->pub_date, "2026-01-02T03:04:05.123Z");
  ASSERT_TRUE(manifest->platforms);
  EXPECT_EQ(manifest->platforms->size(), 2u);
  EXPECT_EQ(manifest->platforms->at("windows-x86_64-nsis").url.href(), "https://u.example/a.exe");
  EXPECT_EQ(manifest->platforms->at("windows-x86_64-nsis").signature, "c2ln");
  EXPECT_FALSE(manifest->single);
}

// Three spellings of one release. In the first, name stands in for version and all three leading
// v's are stripped. In the second, null platforms, notes and pub_date count as absent. The array
// gives fields by position: version, platforms, notes, pub_date, url, signature. Pre-release and
// build parts survive to_string.
TEST(ReadManifest, TopLevelInstaller) {
  for (const char* text :
       {R"({"name": "vvv2.0.0-rc.1+7", "url": "https://u.example/s.exe", "signature": "c2ln"})",
        R"({"version": "2.0.0-rc.1+7", "platforms": null, "notes": null, "pub_date": null,
            "url": "https://u.example/s.exe", "signature": "c2ln"})",
        R"(["2.0.0-rc.1+7", null, null, null, "https://u.example/s.exe", "c2ln"])"}) {
    const auto manifest = read(text);
    ASSERT_TRUE(manifest) << text << ": " << manifest.error();
    EXPECT_EQ(manifest->version.to_string(), "2.0.0-rc.1+7");
    EXPECT_FALSE(manifest->platforms);
    ASSERT_TRUE(manifest->single);
    EXPECT_EQ(manifest->single->url.href(), "https://u.example/s.exe");
    EXPECT_EQ(manifest->single->signature, "c2ln");
  }
}

// name and version together count as a duplicate of version, as does version given twice. Without
// platforms, url is checked before signature, and a null url counts as unset. A relative URL is
// refused for lack of a base. A top-level string, null or one-element array is refused against the
// struct's name, the array for not having six elements.
TEST(ReadManifest, Refusals) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"version": "1.0.0", "name": "1.0.0", "platforms": {}})", "duplicate field `version`"},
      {R"({"version": "1.0.0", "version": "1.0.1", "platforms": {}})", "duplicate field `version`"},
      {R"({"platforms": {}})", "missing field `version`"},
      {R"({"version": 1, "platforms": {}})", "invalid type: integer `1`, expected a string"},
      {R"({"version": "1.0.0", "notes": 3, "platforms": {}})",
       "invalid type: integer `3`, expected a string"},
      {R"({"version": "1.0.0", "pub_date": 3, "platforms": {}})",
       "invalid type: integer `3`, expected a string"},
      {R"({"version": "1.0.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "platforms": null, "url": null, "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "https://u.example/a"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "https://u.example/a", "signature": 1})",
       "invalid type: integer `1`, expected a string"},
      {R"({"version": "1.0.0", "url": "/relative", "signature": "s"})",
       "relative URL without a base"},
      {R"({"version": "1.0.0", "platforms": []})", "invalid type: sequence, expected a map"},
      {R"({"version": "1.0.0", "platforms": {"windows-x86_64": "x"}})",
       "invalid type: string \"x\", expected struct ReleaseManifestPlatform"},
      {R"({"version": "1.0.0", "platforms": {"windows-x86_64": {"url": "https://u.example/a"}}})",
       "missing field `signature`"},
      {R"({"version": "1.0.0", "platforms": {"a": {"url": "https://a/", "signature": "s"},
           "b": {"signature": "s"}}})",
       "missing field `url`"},
      {R"({"version": "1.0.0", "platforms": {"a": {"url": "https://[x]/", "signature": "s"}}})",
       "invalid IPv6 address"},
      {R"("1.0.0")", "invalid type: string \"1.0.0\", expected struct InnerRemoteRelease"},
      {R"(null)", "invalid type: null, expected struct InnerRemoteRelease"},
      {R"(["1.0.0"])", "invalid length 1, expected struct InnerRemoteRelease with 6 elements"},
  };
  for (const auto& c : cases) {
    const auto manifest = read(c.text);
    ASSERT_FALSE(manifest) << c.text;
    EXPECT_EQ(manifest.error(), c.error) << c.text;
  }
}

// Each bad version sits in an otherwise valid manifest and its message arrives with no field
// prefix. Because "v" alone reports an empty string, the v is stripped before parsing, while an
// upper-case V is not stripped.
TEST(ReadManifest, BadVersionsAndDates) {
  // The version reader's and the time reader's own messages reach the check as they are.
  const std::pair<std::string, std::string> versions[] = {
      {"1.0", "unexpected end of input while parsing patch version number"},
      {"v", "empty string, expected a semver version"},
      {"", "empty string, expected a semver version"},
      {"1.0.0.0", "unexpected character '.' after patch version number"},
      {"01.0.0", "invalid leading zero in major version number"},
      {" 1.0.0", "unexpected character ' ' while parsing major version number"},
      {"V1.0.0", "unexpected character 'V' while parsing major version number"},
  };
  for (const auto& [version, error] : versions) {
    const auto manifest = read(R"({"version": ")" + version + R"(", "platforms": {}})");
    ASSERT_FALSE(manifest) << version;
    EXPECT_EQ(manifest.error(), error) << version;
  }
  // Date messages, unlike version ones, are wrapped in the "invalid value for `pub_date`: "
  // prefix. The cases cover a 30th of February and a time with no offset.
  const std::pair<std::string, std::string> dates[] = {
      {"yesterday", "the date is not in the form YYYY-MM-DD"},
      {"2026-02-30T00:00:00Z", "the day is out of range"},
      {"2026-01-02T03:04:05", "the time has no offset"},
  };
  for (const auto& [date, error] : dates) {
    const auto manifest =
        read(R"({"version": "1.0.0", "pub_date": ")" + date + R"(", "platforms": {}})");
    ASSERT_FALSE(manifest) << date;
    EXPECT_EQ(manifest.error(), "invalid value for `pub_date`: " + error) << date;
  }
}

// Accepted: lower-case t and z, a leap day in a leap year, a leap second of 60, offsets up to
// +14:00 and negative ones, six fraction digits, and a space for T. Refused: a leap day in a
// non-leap year, month 0 or 13, day 32, hour 24, minute 60, second 61, a dot without digits, a
// one-digit offset hour, offset hour 24, trailing text, a two-digit year and slash separators.
TEST(CheckRfc3339, Forms) {
  for (const char* valid :
       {"2026-01-02T03:04:05Z", "2026-01-02t03:04:05z", "2024-02-29T23:59:60+14:00",
        "2026-12-31T00:00:00.000001-00:30", "2026-01-02 03:04:05Z"}) {
    EXPECT_TRUE(check_rfc3339(valid)) << valid;
  }
  for (const char* invalid :
       {"", "2026-01-02", "2026-01-02T03:04:05", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
        "2026-00-10T00:00:00Z", "2026-01-32T00:00:00Z", "2026-01-02T24:00:00Z",
        "2026-01-02T23:60:00Z", "2026-01-02T23:59:61Z", "2026-01-02T03:04:05.Z",
        "2026-01-02T03:04:05+1:00", "2026-01-02T03:04:05+24:00", "2026-01-02T03:04:05Zjunk",
        "26-01-02T03:04:05Z", "2026/01/02T03:04:05Z"}) {
    EXPECT_FALSE(check_rfc3339(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace halvorine::updates
