/*
 * Tests form-urlencoded parsing and serializing, percent-encoding with each encode set,
 * percent-decoding, and appending query pairs to a parsed URL. Parameterized suites pair an input
 * with its expected result; the append cases also parse the new href again to check that the
 * stored query, fragment and path agree with it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "url/form.hpp"
#include "url/url.hpp"

namespace {

using url::FormPairs;

struct ParseCase {
  const char* input;
  FormPairs pairs;
};

class ParseForm : public testing::TestWithParam<ParseCase> {};

// The input is compared with the whole list of pairs, so order and repeated names count.
TEST_P(ParseForm, SplitsDecodesAndRepairs) {
  EXPECT_EQ(url::parse_form(GetParam().input), GetParam().pairs) << GetParam().input;
}

// Empty pieces between ampersands are dropped, incomplete or non-hex escapes stay as written, and
// a name repeated keeps both pairs in order.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseForm,
    testing::Values(ParseCase{"", {}}, ParseCase{"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
                    ParseCase{"&&a=1&&", {{"a", "1"}}},
                    // Only the first "=" splits; a pair without one has an empty value.
                    ParseCase{"a=b=c&d", {{"a", "b=c"}, {"d", ""}}}, ParseCase{"=v", {{"", "v"}}},
                    ParseCase{"a+b=c+d", {{"a b", "c d"}}},
                    // "+" is a space only before decoding: "%2B" stays a plus.
                    ParseCase{"q=%2B%20%26%3d", {{"q", "+ &="}}},
                    ParseCase{"path=%2Fapp%2F%E2%9C%93", {{"path", "/app/\xE2\x9C\x93"}}},
                    ParseCase{"bad=%zz%4", {{"bad", "%zz%4"}}},
                    ParseCase{"a=b&a=c", {{"a", "b"}, {"a", "c"}}},
                    // Invalid UTF-8, raw or percent-encoded, reads as U+FFFD.
                    ParseCase{"x=%FF", {{"x", "\xEF\xBF\xBD"}}},
                    ParseCase{"x=%C3", {{"x", "\xEF\xBF\xBD"}}},
                    ParseCase{"x=\xE2\x9C", {{"x", "\xEF\xBF\xBD"}}},
                    ParseCase{"%F0%9F%98=1", {{"\xEF\xBF\xBD", "1"}}},
                    ParseCase{"x=%ED%A0%80", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}}));

// Anything outside letters, digits and *-._ is escaped, including "+" itself, so that a plus is
// not read back as a space. An empty name and empty value still give an "=".
TEST(SerializeForm, SpacesArePlusesAndOnlyAlphanumericsAndStarDashDotUnderscoreStay) {
  EXPECT_EQ(url::serialize_form(FormPairs{{"a b", "c d"}}), "a+b=c+d");
  EXPECT_EQ(url::encode_form_component("AZaz09*-._"), "AZaz09*-._");
  EXPECT_EQ(url::encode_form_component("!'()~+&=%/?#"), "%21%27%28%29%7E%2B%26%3D%25%2F%3F%23");
  EXPECT_EQ(url::encode_form_component("\xC3\xA9\n"), "%C3%A9%0A");
  EXPECT_EQ(url::serialize_form(FormPairs{}), "");
  EXPECT_EQ(url::serialize_form(FormPairs{{"", ""}, {"k", ""}}), "=&k=");
}

// The order comes from the map, which sorts scheme before state.
TEST(SerializeForm, AcceptsAnyContainerOfPairs) {
  const std::map<std::string, std::string> pairs{{"scheme", "halvorine"}, {"state", "a b"}};
  EXPECT_EQ(url::serialize_form(pairs), "scheme=halvorine&state=a+b");
}

// The values hold "&", "=", "#", "+" and non-ASCII letters, each of which must survive the round
// trip.
TEST(SerializeForm, ParseReadsBackWhatSerializeWrote) {
  const FormPairs pairs{{"redirect", "https://x.example/?a=1&b=2#f"}, {"name", "Ä + ü"}};
  EXPECT_EQ(url::parse_form(url::serialize_form(pairs)), pairs);
}

struct EncodeCase {
  url::EncodeSet set;
  const char* encoded;
};

// One input with a code point that each set adds over the one before it.
class PercentEncode : public testing::TestWithParam<EncodeCase> {};

// The same input goes through every set, and each expected string escapes all that the previous
// one did plus more.
TEST_P(PercentEncode, EncodesExactlyTheSet) {
  EXPECT_EQ(url::percent_encode("a\x01 \"#<>`'?^{}/:;=@[\\]|$%&+,!()~\x7F\xC3\xA9", GetParam().set),
            GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, PercentEncode,
    testing::Values(
        EncodeCase{url::EncodeSet::C0Control, "a%01 \"#<>`'?^{}/:;=@[\\]|$%&+,!()~%7F%C3%A9"},
        EncodeCase{url::EncodeSet::Fragment,
                   "a%01%20%22#%3C%3E%60'?^{}/:;=@[\\]|$%&+,!()~%7F%C3%A9"},
        EncodeCase{url::EncodeSet::Query, "a%01%20%22%23%3C%3E`'?^{}/:;=@[\\]|$%&+,!()~%7F%C3%A9"},
        EncodeCase{url::EncodeSet::SpecialQuery,
                   "a%01%20%22%23%3C%3E`%27?^{}/:;=@[\\]|$%&+,!()~%7F%C3%A9"},
        EncodeCase{url::EncodeSet::Path,
                   "a%01%20%22%23%3C%3E%60'%3F%5E%7B%7D/:;=@[\\]|$%&+,!()~%7F%C3%A9"},
        EncodeCase{url::EncodeSet::Userinfo,
                   "a%01%20%22%23%3C%3E%60'%3F%5E%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C$%&+,!()~%7F%"
                   "C3%A9"},
        EncodeCase{url::EncodeSet::Component,
                   "a%01%20%22%23%3C%3E%60'%3F%5E%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%"
                   "2C!()~%7F%C3%A9"},
        EncodeCase{url::EncodeSet::FormUrlencoded,
                   "a%01%20%22%23%3C%3E%60%27%3F%5E%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%"
                   "2C%21%28%29%7E%7F%C3%A9"}));

// A "%" needs two hex digits after it, in either case, to be decoded; otherwise it stays. "%00"
// yields a NUL byte, so the expected string is built with an explicit length.
TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  EXPECT_EQ(url::percent_decode("%41%4a%4A%"), "AJJ%");
  EXPECT_EQ(url::percent_decode("%4"), "%4");
  EXPECT_EQ(url::percent_decode("%g1%%41"), "%g1%A");
  EXPECT_EQ(url::percent_decode("%00%FF"), std::string("\0\xFF", 2));
}

struct AppendCase {
  const char* url;
  FormPairs pairs;
  const char* href;
};

class AppendQueryPairs : public testing::TestWithParam<AppendCase> {};

// Parsing the new href again checks that the URL's stored components were updated to match it.
TEST_P(AppendQueryPairs, AddsEncodedPairsBeforeTheFragment) {
  auto parsed = url::Url::parse(GetParam().url);
  ASSERT_TRUE(parsed);
  url::Url url = std::move(*parsed);
  url.append_query_pairs(GetParam().pairs);
  EXPECT_EQ(url.href(), GetParam().href);
  // The components follow the new query.
  const auto reparsed = url::Url::parse(url.href());
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(url.query(), reparsed->query());
  EXPECT_EQ(url.fragment(), reparsed->fragment());
  EXPECT_EQ(url.path(), reparsed->path());
}

// An existing query gains "&" before the new pairs, an empty "?" is filled, an opaque URL gets a
// query before its fragment, and an empty list leaves the URL untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendQueryPairs,
    testing::Values(
        AppendCase{"https://site.example/desktop/sign-in",
                   {{"state", "s 1&2"}, {"scheme", "halvorine"}},
                   "https://site.example/desktop/sign-in?state=s+1%262&scheme=halvorine"},
        AppendCase{
            "https://a.example/p?x=1#frag", {{"y", "2"}}, "https://a.example/p?x=1&y=2#frag"},
        AppendCase{"https://a.example/p?#frag", {{"y", "2"}}, "https://a.example/p?y=2#frag"},
        AppendCase{"sc:opaque#f", {{"k", "v"}}, "sc:opaque?k=v#f"},
        AppendCase{"https://a.example/p", {}, "https://a.example/p"},
        AppendCase{"https://a.example/p?x", {}, "https://a.example/p?x"}));

}  // namespace
