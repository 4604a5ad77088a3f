/*
 * Reads an update server's release manifest from a parsed JSON value and checks it. read_raw
 * collects the fields, accepting `name` as a second key for `version` in the object form.
 * read_manifest then converts each field in turn, strips leading 'v's from the version, checks
 * pub_date as an RFC 3339 timestamp and reads the per-platform map. The top-level url and
 * signature are read only when no platforms map is present. The first failure is returned.
 */
#include "updates/manifest.hpp"

#include <cctype>

namespace halvorine::updates {
namespace {

constexpr std::string_view kRecord = "InnerRemoteRelease";
constexpr std::string_view kPlatformRecord = "ReleaseManifestPlatform";

// A missing or null field gives an empty optional, not an error; any other value must be a string.
base::Result<std::optional<std::string>> optional_string(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  auto text = json::read_string(*value);
  if (!text) return base::unexpected(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

base::Result<semver::Version> read_version(const json::Value& value) {
  auto text = json::read_string(value);
  if (!text) return base::unexpected(std::move(text).error());
  std::string_view version = *text;
  while (version.starts_with('v')) version.remove_prefix(1);
  return semver::Version::parse(version);
}

base::Result<url::Url> read_url(const json::Value& value) {
  auto text = json::read_string(value);
  if (!text) return base::unexpected(std::move(text).error());
  auto parsed = url::Url::parse(*text);
  if (!parsed) return base::unexpected(std::string(url::message(parsed.error())));
  return std::move(*parsed);
}

base::Result<ReleaseManifestPlatform> read_platform(const json::Document& document,
                                                    const json::Value& value) {
  // Both fields come back in the order listed, so index 0 is url and index 1 is signature.
  auto fields = json::read_record(value, kPlatformRecord, {{"url"}, {"signature"}}, &document);
  if (!fields) return base::unexpected(std::move(fields).error());
  auto url = read_url(*(*fields)[0]);
  if (!url) return base::unexpected(std::move(url).error());
  auto signature = json::read_string(*(*fields)[1]);
  if (!signature) return base::unexpected(std::move(signature).error());
  return ReleaseManifestPlatform{std::move(*url), std::move(*signature)};
}

base::Result<std::optional<std::map<std::string, ReleaseManifestPlatform>>> read_platforms(
    const json::Document& document, const json::Value* value) {
  using Platforms = std::map<std::string, ReleaseManifestPlatform>;
  // A missing or null map gives nullopt, which makes read_manifest fall back to the top-level url
  // and signature; an empty object gives an empty map and no fallback.
  if (value == nullptr || value->is_null()) return std::optional<Platforms>();
  if (!value->is_object()) return base::unexpected(json::invalid_type(*value, "a map"));
  Platforms platforms;
  for (const auto& [key, entry] : value->items()) {
    // One bad entry fails the whole map.
    auto platform = read_platform(document, entry);
    if (!platform) return base::unexpected(std::move(platform).error());
    platforms.insert_or_assign(key, std::move(*platform));
  }
  return std::optional<Platforms>(std::move(platforms));
}

// The fields of the record in the order they are read; `name` stands only in the
// object form, as another key for `version`.
struct RawFields {
  const json::Value* version = nullptr;
  const json::Value* notes = nullptr;
  const json::Value* pub_date = nullptr;
  const json::Value* platforms = nullptr;
  const json::Value* url = nullptr;
  const json::Value* signature = nullptr;
};

base::Result<RawFields> read_raw(const json::Document& document, const json::Value& value) {
  if (value.is_object()) {
    auto fields = json::read_record(value, kRecord,
                                    {{"version", false},
                                     {"name", false},
                                     {"notes", false},
                                     {"pub_date", false},
                                     {"platforms", false},
                                     {"url", false},
                                     {"signature", false}},
                                    &document);
    if (!fields) return base::unexpected(std::move(fields).error());
    const auto& f = *fields;
    // Setting both `version` and `name` is a duplicate error; setting neither is a missing-field
    // error.
    if (f[0] != nullptr && f[1] != nullptr)
      return base::unexpected(json::duplicate_field("version"));
    const json::Value* version = f[0] != nullptr ? f[0] : f[1];
    if (version == nullptr) return base::unexpected(json::missing_field("version"));
    return RawFields{version, f[2], f[3], f[4], f[5], f[6]};
  }
  // Any value that is not an object is handed to read_record with the six fields and no `name`
  // alias; which forms that accepts is up to read_record.
  auto fields = json::read_record(
      value, kRecord, {{"version"}, {"notes"}, {"pub_date"}, {"platforms"}, {"url"}, {"signature"}},
      &document);
  if (!fields) return base::unexpected(std::move(fields).error());
  const auto& f = *fields;
  return RawFields{f[0], f[1], f[2], f[3], f[4], f[5]};
}

bool digits(std::string_view text, std::size_t at, std::size_t count) {
  // Fails rather than reading past the end, which lets check_rfc3339 probe positions before it
  // checks the length.
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Expects characters already checked by digits(); each step multiplies by ten, so "07" gives 7.
int number(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// month must be 1 to 12, which check_rfc3339 ensures before calling; a year divisible by 100 but
// not by 400 is not leap, so its February has 28 days.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Checks text against RFC 3339's date-time form, position by position. The date takes positions 0
// to 9, a separator T, t or space follows at 10, and hh:mm:ss takes 11 to 18. An optional fraction
// of one or more digits comes next, then Z, z or a ±hh:mm offset that must end the text. The month
// and day are checked against the calendar, the hour up to 23, the minute up to 59 and the second
// up to 60. The first problem found is returned as a reason, without the text.
base::Result<void> check_rfc3339(std::string_view text) {
  const auto fail = [](std::string reason) { return base::unexpected(std::move(reason)); };
  // date-fullyear "-" date-month "-" date-mday
  if (!digits(text, 0, 4) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2) ||
      text[7] != '-' || !digits(text, 8, 2)) {
    return fail("the date is not in the form YYYY-MM-DD");
  }
  const int year = number(text, 0, 4);
  const int month = number(text, 5, 2);
  const int day = number(text, 8, 2);
  if (month < 1 || month > 12) return fail("the month is out of range");
  if (day < 1 || day > days_in_month(year, month)) return fail("the day is out of range");
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) {
    return fail("a time must follow the date after \"T\"");
  }
  // partial-time: time-hour ":" time-minute ":" time-second [time-secfrac]
  if (!digits(text, 11, 2) || text.size() < 19 || text[13] != ':' || !digits(text, 14, 2) ||
      text[16] != ':' || !digits(text, 17, 2)) {
    return fail("the time is not in the form hh:mm:ss");
  }
  if (number(text, 11, 2) > 23) return fail("the hour is out of range");
  if (number(text, 14, 2) > 59) return fail("the minute is out of range");
  // A leap second is written as 60.
  if (number(text, 17, 2) > 60) return fail("the second is out of range");
  // Index 19 is just past the seconds; at then walks over the optional fraction and the offset.
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t begin = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == begin) return fail("a fraction of a second needs digits");
  }
  // time-offset: "Z" / ("+" / "-") time-hour ":" time-minute
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    // For an offset starting at position at, the hour is at at+1 and at+2, the colon at at+3 and
    // the minute at at+4 and at+5, so at += 6 steps past "+05:30".
    if (!digits(text, at + 1, 2) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2)) {
      return fail("the offset is not in the form +hh:mm");
    }
    if (number(text, at + 1, 2) > 23 || number(text, at + 4, 2) > 59) {
      return fail("the offset is out of range");
    }
    at += 6;
  } else {
    return fail("the time has no offset");
  }
  // Anything left over, such as a second offset, fails.
  if (at != text.size()) return fail("unexpected text after the offset");
  return {};
}

base::Result<ReleaseManifest> read_manifest(const json::Document& document,
                                            const json::Value& value) {
  auto raw = read_raw(document, value);
  if (!raw) return base::unexpected(std::move(raw).error());
  auto version = read_version(*raw->version);
  if (!version) return base::unexpected(std::move(version).error());
  auto notes = optional_string(raw->notes);
  if (!notes) return base::unexpected(std::move(notes).error());
  auto pub_date = optional_string(raw->pub_date);
  if (!pub_date) return base::unexpected(std::move(pub_date).error());
  // Only a present pub_date is checked, and its reason is prefixed with the field name.
  if (*pub_date) {
    if (auto valid = check_rfc3339(**pub_date); !valid) {
      return base::unexpected("invalid value for `pub_date`: " + valid.error());
    }
  }
  auto platforms = read_platforms(document, raw->platforms);
  if (!platforms) return base::unexpected(std::move(platforms).error());

  ReleaseManifest manifest{std::move(*version), std::move(*notes), std::move(*pub_date),
                           std::move(*platforms), std::nullopt};
  // A platforms map, even an empty one, leaves the top-level url and signature unread, so
  // malformed values there are ignored.
  if (manifest.platforms) return manifest;
  // Without platforms the top-level pair names the one installer.
  if (raw->url == nullptr || raw->url->is_null()) {
    return base::unexpected(std::string("the `url` field was not set on the updater response"));
  }
  auto url = read_url(*raw->url);
  if (!url) return base::unexpected(std::move(url).error());
  if (raw->signature == nullptr || raw->signature->is_null()) {
    return base::unexpected(
        std::string("the `signature` field was not set on the updater response"));
  }
  auto signature = json::read_string(*raw->signature);
  if (!signature) return base::unexpected(std::move(signature).error());
  manifest.single = ReleaseManifestPlatform{std::move(*url), std::move(*signature)};
  return manifest;
}

}  // namespace halvorine::updates
