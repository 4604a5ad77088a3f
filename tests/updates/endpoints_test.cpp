/*
 * Checks how the update endpoints are chosen from the environment and the settings.
 * `update_channel` reads `HALVORINE_UPDATE_CHANNEL` and normalises it, with "stable" as the
 * fallback. `env_url` trims a variable and strips its trailing slashes. `channel_endpoint` moves a
 * configured endpoint onto that channel. `update_endpoints` joins these steps: an override URL
 * replaces the settings list, and otherwise the settings' string endpoints are moved onto the
 * channel and then parsed, so any error text shows the rewritten string. `EnvironmentTest` clears
 * both variables before and after every test so that no value leaks between tests.
 */
#include "updates/endpoints.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halvorine::updates {
namespace {

constexpr const char* kChannel = "HALVORINE_UPDATE_CHANNEL";
constexpr const char* kOverride = "HALVORINE_TEST_UPDATE_URL";

// Sets or clears the two variables for one test and restores them after it.
class EnvironmentTest : public ::testing::Test {
 protected:
  // Clears both variables, so a value from the shell or from an earlier test cannot change the
  // result.
  void SetUp() override {
    ::unsetenv(kChannel);
    ::unsetenv(kOverride);
  }
  // Clears both variables again rather than restoring earlier values, so later tests also start
  // with both unset.
  void TearDown() override { SetUp(); }
  // The final 1 lets `setenv` overwrite a value that an earlier case in the same loop has set.
  static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
};

using UpdateChannel = EnvironmentTest;

TEST_F(UpdateChannel, UnsetIsStable) {
  EXPECT_EQ(update_channel(), "stable");
}

// After trimming and lower-casing, a value is kept only if it is non-empty and made of ASCII
// letters and digits; anything else, including text that is not UTF-8, gives "stable". For
// example, "be-ta" fails on the hyphen and "bêta" on the accented letter.
TEST_F(UpdateChannel, Values) {
  const struct {
    std::string value;
    std::string channel;
  } cases[] = {
      {"beta", "beta"},
      {"  Beta\t\n", "beta"},
      {"BETA2", "beta2"},
      {"\u3000nightly\u00a0", "nightly"},  // Unicode white space is trimmed
      {"\u212Aelvin", "kelvin"},           // the Kelvin sign lower-cases to "k"
      {"", "stable"},
      {"   ", "stable"},
      {"be-ta", "stable"},
      {"be ta", "stable"},
      {"bêta", "stable"},
      {"\u0130", "stable"},        // lower-cases to "i" and a combining dot
      {"\xff\xfe", "stable"},      // not UTF-8
      {"\xed\xa0\x80", "stable"},  // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) {
    set(kChannel, c.value);
    // Streaming the raw value names the failing case in the test output.
    EXPECT_EQ(update_channel(), c.channel) << c.value;
  }
}

using EnvUrl = EnvironmentTest;

// The value is trimmed, including Unicode spaces such as U+2003, and then every trailing "/" is
// removed; nothing is left, or invalid UTF-8, gives nullopt. The rest is not checked as a URL:
// "not a url" and the inner space of ".../ x" come back unchanged.
TEST_F(EnvUrl, Values) {
  const struct {
    std::string value;
    std::optional<std::string> url;
  } cases[] = {
      {" https://u.example/base/// ", "https://u.example/base"},
      {"https://u.example/stable", "https://u.example/stable"},
      {" / ", std::nullopt},
      {"", std::nullopt},
      {"///", std::nullopt},
      {"\u2003https://u.example/\u2003", "https://u.example"},
      {"https://u.example/ x", "https://u.example/ x"},
      {"not a url", "not a url"},
      {"https://u.example/\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    set(kOverride, c.value);
    EXPECT_EQ(env_url(kOverride), c.url) << c.value;
  }
}

TEST_F(EnvUrl, TrimsOnceBeforeStripping) {
  // The space that stripping the "/" leaves at the end stays: trimming is over.
  set(kOverride, "https://u.example/a /");
  EXPECT_EQ(env_url(kOverride), "https://u.example/a ");
  set(kOverride, " https://u.example/a/ \t");
  EXPECT_EQ(env_url(kOverride), "https://u.example/a");
}

TEST_F(EnvUrl, UnsetIsNothing) {
  EXPECT_EQ(env_url(kOverride), std::nullopt);
}

// From these cases, only an endpoint that ends exactly in "/stable/latest.json" is rewritten. A
// capitalised "Stable", a query after the file name, a missing leading "/" and "unstable" all
// leave the string as it is. Rewriting to "stable" returns the same text.
TEST(ChannelEndpoint, Rewrites) {
  const struct {
    std::string endpoint;
    std::string channel;
    std::string rewritten;
  } cases[] = {
      {"https://u.example/desktop/stable/latest.json", "beta",
       "https://u.example/desktop/beta/latest.json"},
      {"https://u.example/desktop/stable/latest.json", "stable",
       "https://u.example/desktop/stable/latest.json"},
      {"https://u.example/desktop/Stable/latest.json", "beta",
       "https://u.example/desktop/Stable/latest.json"},
      {"https://u.example/desktop/stable/latest.json?x=1", "beta",
       "https://u.example/desktop/stable/latest.json?x=1"},
      {"stable/latest.json", "beta", "stable/latest.json"},
      {"/stable/latest.json", "beta", "/beta/latest.json"},
      {"https://u.example/unstable/latest.json", "beta", "https://u.example/unstable/latest.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channel_endpoint(c.endpoint, c.channel), c.rewritten) << c.endpoint;
  }
}

// Only top-level JSON strings are kept, in their order; numbers, null, booleans and the nested "c"
// and "d" are dropped without an error.
TEST(EndpointStrings, KeepsOnlyStringsInOrder) {
  const auto endpoints = nlohmann::json::parse(R"([1, "b", null, true, ["c"], {"d": 1}, "a"])");
  EXPECT_EQ(endpoint_strings(endpoints), (std::vector<std::string>{"b", "a"}));
}

// Entries that do not match are passed through, so the output has the same order and length as the
// input.
TEST(ChannelEndpoints, KeepsOrderAndCount) {
  EXPECT_EQ(channel_endpoints({"https://a/stable/latest.json", "https://b/x"}, "beta"),
            (std::vector<std::string>{"https://a/beta/latest.json", "https://b/x"}));
}

TEST(ParseEndpoint, ParsesAllOrGivesTheFirstFailure) {
  const auto parsed = parse_endpoint({"https://a.example/x", "ftp://b.example/y"});
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[1].href(), "ftp://b.example/y");

  const auto failed = parse_endpoint({"https://a.example/x", "nope", "https://:1"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "nope: relative URL without a base");

  EXPECT_EQ(parse_endpoint({"https://a.example:99999/"}).error(),
            "https://a.example:99999/: invalid port number");
  EXPECT_TRUE(parse_endpoint({}));
}

// The braces are percent-encoded in the path but kept in the query, exactly as the URL parser
// writes them.
TEST(ParseEndpoint, LeavesPlaceholdersAsTheParserDoes) {
  const auto parsed = parse_endpoint({"https://u.example/{{target}}/x?v={{current_version}}"});
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)[0].href(), "https://u.example/%7B%7Btarget%7D%7D/x?v={{current_version}}");
}

class UpdateEndpoints : public EnvironmentTest {
 protected:
  // Turns the parsed URLs back into text so that they can be compared with string lists; it reads
  // the value, so it is used only where success is expected.
  static std::vector<std::string> hrefs(const base::Result<std::vector<url::Url>>& urls) {
    std::vector<std::string> texts;
    for (const auto& u : *urls) texts.push_back(u.href());
    return texts;
  }
  nlohmann::json settings = nlohmann::json::parse(
      R"({"endpoints": ["https://u.example/desktop/stable/latest.json"], "pubkey": "x"})");
};

// " Beta " is normalised to "beta" and moves the configured endpoint off "/stable/".
TEST_F(UpdateEndpoints, ConfiguredListOnTheChannel) {
  EXPECT_EQ(hrefs(update_endpoints(&settings, kOverride)),
            std::vector<std::string>{"https://u.example/desktop/stable/latest.json"});
  set(kChannel, " Beta ");
  EXPECT_EQ(hrefs(update_endpoints(&settings, kOverride)),
            std::vector<std::string>{"https://u.example/desktop/beta/latest.json"});
}

// The override has its trailing slashes stripped and "/latest.json" appended, and the channel is
// not applied to it: "stable" stays although the channel is "beta". An override that strips to
// nothing (" / ") counts as unset, so the settings list is used again, now on the channel.
TEST_F(UpdateEndpoints, OverrideReplacesTheListWithoutChannel) {
  set(kChannel, "beta");
  set(kOverride, " https://o.example/stable/// ");
  EXPECT_EQ(hrefs(update_endpoints(&settings, kOverride)),
            std::vector<std::string>{"https://o.example/stable/latest.json"});
  set(kOverride, " / ");
  EXPECT_EQ(hrefs(update_endpoints(&settings, kOverride)),
            std::vector<std::string>{"https://u.example/desktop/beta/latest.json"});
}

// A null pointer, non-object settings, and an "endpoints" value that is missing or not an array
// all give success with an empty list rather than an error.
TEST_F(UpdateEndpoints, MalformedSettingsAreAnEmptyList) {
  const char* cases[] = {"null", "[]", "{}", R"({"endpoints": "https://u.example/"})",
                         R"({"endpoints": {"a": "https://u.example/"}})"};
  for (const char* text : cases) {
    const auto malformed = nlohmann::json::parse(text);
    const auto urls = update_endpoints(&malformed, kOverride);
    ASSERT_TRUE(urls) << text;
    EXPECT_TRUE(urls->empty()) << text;
  }
  const auto urls = update_endpoints(nullptr, kOverride);
  ASSERT_TRUE(urls);
  EXPECT_TRUE(urls->empty());
}

// Non-string entries are dropped quietly, but one string that fails to parse fails the whole call.
// The error shows "/beta/" and the appended "/latest.json", which shows that rewriting comes
// before parsing.
TEST_F(UpdateEndpoints, Failures) {
  const auto mixed = nlohmann::json::parse(R"({"endpoints": [3, "https://a.example/", null]})");
  EXPECT_EQ(hrefs(update_endpoints(&mixed, kOverride)),
            std::vector<std::string>{"https://a.example/"});

  const auto second_bad =
      nlohmann::json::parse(R"({"endpoints": ["https://a.example/", "https://[::1/"]})");
  EXPECT_EQ(update_endpoints(&second_bad, kOverride).error(),
            "https://[::1/: invalid IPv6 address");

  const auto bare = nlohmann::json::parse(R"({"endpoints": ["/stable/latest.json"]})");
  set(kChannel, "beta");
  EXPECT_EQ(update_endpoints(&bare, kOverride).error(),
            "/beta/latest.json: relative URL without a base");

  set(kOverride, "no scheme");
  EXPECT_EQ(update_endpoints(&settings, kOverride).error(),
            "no scheme/latest.json: relative URL without a base");
}

}  // namespace
}  // namespace halvorine::updates
