/*
 * Unit tests for link handling: which paths count as app pages, and how parse_link turns an
 * app-scheme URL into an open link or an auth link. They also cover how query values are decoded,
 * which command-line arguments count as a link, which open path a launch starts at, and how the
 * sign-in address is built. Each table runs one function over an input and compares a short
 * rendering of the result, with "none" or nullopt where the input is refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "links/links.hpp"

namespace halvorine {
namespace {

constexpr std::string_view kScheme = "halvorine";
// Thirty-two characters is the shortest state the auth cases accept; 31 is refused.
const std::string kState32(32, 'a');

// Unwraps the parse result, so callers pass only text that parses as a URL.
url::Url parse(const std::string& text) {
  return url::Url::parse(text).value();
}

TEST(IsAppPath, AcceptsOnlyTheSevenSegmentsAsWrittenAndAsOpened) {
  struct Case {
    std::string path;
    bool app_page;
  };
  // The first segment must be exactly one of seven names, case-sensitive and not percent-decoded,
  // so /p matches but /pp and /d%61shboard don't. The path is also resolved as a window would
  // resolve it. %2e counts as a dot and a backslash as a slash, so /p/../../x climbs out and
  // fails. %2f stays inside its segment, so /p/..%2f..%2fx stays under /p.
  const std::vector<Case> cases = {
      {"/dashboard", true},
      {"/dashboard/", true},
      {"/p/7f3a", true},
      {"/sign-in?next=%2Fp", true},
      {"/welcome#top", true},
      {"/invite", true},
      {"/connect", true},
      {"/machines/x/y", true},
      {"/p", true},
      {"/", false},
      {"//dashboard", false},
      {"/Dashboard", false},
      {"/dash", false},
      {"/d%61shboard", false},
      {"dashboard", false},
      {"", false},
      {"/dashboard\\x", false},
      {"/pp", false},
      {"?/dashboard", false},
      // The path a window opens, its dot segments resolved, must name one too.
      {"/p/../../x", false},
      {"/p/..", false},
      {"/p/%2e%2E/%2E%2e/x", false},
      {"/p/..\\..\\x", false},
      {"/p/../x?y=/dashboard", false},
      {"/p/./../dashboard", true},
      {"/dashboard/../p/1", true},
      {"/dashboard/.", true},
      {"/p/..%2f..%2fx", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_app_path(c.path), c.app_page) << c.path;
}

// What parse_link makes of a link: "auth:code:state", "open:path" or "none".
std::string describe(const std::string& text) {
  const std::optional<Link> link = parse_link(parse(text), kScheme);
  if (!link) return "none";
  if (const auto* open = std::get_if<OpenLink>(&*link)) return "open:" + open->path;
  const auto& auth = std::get<AuthLink>(*link);
  return "auth:" + auth.code + ":" + auth.state;
}

TEST(ParseLink, OpenLinks) {
  struct Case {
    std::string link;
    std::string expected;
  };
  // The host must be a lowercase open, while the scheme may be in any case, and the link's own
  // path and port are ignored. Only the first path parameter is read, so an invalid first one
  // refuses the link. A '#' ends the query, so only %23 carries a fragment into the path. A '+'
  // decodes to a space, and dot segments that stay inside are returned unresolved.
  const std::vector<Case> cases = {
      {"halvorine://open?path=/dashboard", "open:/dashboard"},
      {"halvorine://open?path=%2Fdashboard%3Ftab%3D2", "open:/dashboard?tab=2"},
      {"halvorine://open?path=/dashboard?tab=2", "open:/dashboard?tab=2"},
      {"halvorine://open?path=/dashboard%23top", "open:/dashboard#top"},
      {"halvorine://open?path=/dashboard#top", "open:/dashboard"},
      {"halvorine://open?path=/dashboard&path=/p", "open:/dashboard"},
      {"halvorine://open?path=/nope&path=/dashboard", "none"},
      {"halvorine://open?path=", "none"},
      {"halvorine://open?path=//dashboard", "none"},
      {"halvorine://open?path=dashboard", "none"},
      {"halvorine://open?path=/", "none"},
      {"halvorine://open", "none"},
      {"halvorine://open?other=/p", "none"},
      {"halvorine://open/anything?path=/p", "open:/p"},
      {"halvorine://open:8080?path=/p", "open:/p"},
      {"HALVORINE://open?path=/p", "open:/p"},
      {"halvorine://OPEN?path=/p", "none"},
      {"halvorine:open?path=/p", "none"},
      {"halvorine://something?path=/p", "none"},
      {"other://open?path=/p", "none"},
      {"https://open/?path=/p", "none"},
      {"halvorine://open?path=/p/../../x", "none"},
      {"halvorine://open?path=/p/../dashboard", "open:/p/../dashboard"},
      {"halvorine://open?path=/p/a+b", "open:/p/a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.link), c.expected) << c.link;
}

TEST(ParseLink, AuthLinks) {
  const std::string state128(128, 'Z');
  struct Case {
    std::string link;
    std::string expected;
  };
  // An auth link needs a nonempty code of at most 32 bytes and a state of 32 to 128 letters,
  // digits, '-' or '_'. Only the first state counts, so a valid first state beats a bad second
  // one, and a bad first one refuses the link.
  const std::vector<Case> cases = {
      {"halvorine://auth?code=abc&state=" + kState32, "auth:abc:" + kState32},
      {"halvorine://auth?state=" + kState32 + "&code=abc", "auth:abc:" + kState32},
      {"halvorine://auth?code=abc&state=" + std::string(31, 'a'), "none"},
      {"halvorine://auth?code=abc&state=" + state128, "auth:abc:" + state128},
      {"halvorine://auth?code=abc&state=" + std::string(129, 'a'), "none"},
      {"halvorine://auth?code=abc&state=Az09-_" + std::string(26, 'x'),
       "auth:abc:Az09-_" + std::string(26, 'x')},
      {"halvorine://auth?code=abc&state=" + std::string(31, 'a') + ".", "none"},
      {"halvorine://auth?code=abc&state=" + std::string(31, 'a') + "~", "none"},
      {"halvorine://auth?code=abc&state=" + std::string(31, 'a') + "%C3%A9", "none"},
      {"halvorine://auth?code=&state=" + kState32, "none"},
      {"halvorine://auth?state=" + kState32, "none"},
      {"halvorine://auth?code=abc", "none"},
      {"halvorine://auth?code=" + std::string(32, 'c') + "&state=" + kState32,
       "auth:" + std::string(32, 'c') + ":" + kState32},
      {"halvorine://auth?code=" + std::string(33, 'c') + "&state=" + kState32, "none"},
      {"halvorine://auth?code=a+b%2Bc&state=" + kState32, "auth:a b+c:" + kState32},
      {"halvorine://auth?code=abc&state=" + kState32 + "&state=bad", "auth:abc:" + kState32},
      {"halvorine://auth?code=abc&state=bad&state=" + kState32, "none"},
      {"halvorine://Auth?code=abc&state=" + kState32, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.link), c.expected) << c.link;
}

// The code's limit is in bytes: "€" takes three.
TEST(ParseLink, CodeLengthCountsBytes) {
  std::string euros;
  // Each %E2%82%AC decodes to three bytes: ten make 30, within the limit, and eleven make 33, past
  // it.
  for (int i = 0; i < 10; ++i) euros += "%E2%82%AC";
  const std::string link = "halvorine://auth?state=" + kState32 + "&code=";
  const std::optional<Link> ten = parse_link(parse(link + euros), kScheme);
  ASSERT_TRUE(ten);
  EXPECT_EQ(std::get<AuthLink>(*ten).code.size(), 30u);
  EXPECT_FALSE(parse_link(parse(link + euros + "%E2%82%AC"), kScheme));
}

TEST(QueryValue, FirstDecodedKeyWins) {
  // Keys are decoded before they are compared, but the first match wins, so %61=2 never shadows
  // a=1. A key with no '=' has an empty value, '+' and %20 both give spaces, "=e" is found under
  // the empty key, and an undecodable %FF becomes U+FFFD.
  const url::Url link = parse("halvorine://open?a=1&%61=2&b&c=x%20y+z&=e&&d=%FF");
  EXPECT_EQ(query_value(link, "a"), "1");
  EXPECT_EQ(query_value(link, "b"), "");
  EXPECT_EQ(query_value(link, "c"), "x y z");
  EXPECT_EQ(query_value(link, ""), "e");
  EXPECT_EQ(query_value(link, "d"), "\xEF\xBF\xBD");
  EXPECT_EQ(query_value(link, "missing"), std::nullopt);
  EXPECT_EQ(query_value(parse("halvorine://open"), "a"), std::nullopt);
  EXPECT_EQ(query_value(parse("halvorine://open?"), "a"), std::nullopt);
}

TEST(CheckLinkState, KeepsOnlyValidStates) {
  EXPECT_EQ(check_link_state(std::nullopt), std::nullopt);
  EXPECT_EQ(check_link_state(kState32), kState32);
  EXPECT_EQ(check_link_state(std::string(31, 'a')), std::nullopt);
  EXPECT_EQ(check_link_state(std::string(31, 'a') + " "), std::nullopt);
}

TEST(LinkFromArgs, TakesExactlyOneArgumentOfTheAppScheme) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"/bin/halvorine", "halvorine://open?path=/p"}, "halvorine://open?path=/p"},
      {{"/bin/halvorine", "  halvorine://something\n"}, "halvorine://something"},
      {{"/bin/halvorine", "HALVORINE://open?path=/p"}, "halvorine://open?path=/p"},
      {{"/bin/halvorine"}, std::nullopt},
      {{}, std::nullopt},
      {{"/bin/halvorine", "halvorine://open?path=/p", "x"}, std::nullopt},
      {{"/bin/halvorine", "https://site.test/"}, std::nullopt},
      {{"/bin/halvorine", "not a url"}, std::nullopt},
      {{"/bin/halvorine", "--flag"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<url::Url> link = link_from_args(c.args, kScheme);
    ASSERT_EQ(link.has_value(), c.expected.has_value()) << ::testing::PrintToString(c.args);
    if (link) {
      EXPECT_EQ(link->href(), *c.expected);
    }
  }
}

TEST(StartPath, OnlyOpenLinksCount) {
  // A path comes back only for an open link whose path is an app page; auth links and /nope give
  // nullopt.
  EXPECT_EQ(link_open_path(kScheme, parse("halvorine://open?path=/p/1")), "/p/1");
  EXPECT_EQ(link_open_path(kScheme, parse("halvorine://auth?code=c&state=" + kState32)),
            std::nullopt);
  EXPECT_EQ(link_open_path(kScheme, parse("halvorine://open?path=/nope")), std::nullopt);

  EXPECT_EQ(first_open_path({}, kScheme), std::nullopt);
  // The links are scanned in order, and the first one that yields an open path wins. Auth links,
  // other schemes and refused paths are skipped, so /welcome beats the later /invite.
  EXPECT_EQ(first_open_path(
                {parse("halvorine://auth?code=c&state=" + kState32), parse("https://x.test/"),
                 parse("halvorine://open?path=/nope"), parse("halvorine://open?path=/welcome"),
                 parse("halvorine://open?path=/invite")},
                kScheme),
            "/welcome");
  EXPECT_EQ(first_open_path({parse("halvorine://auth?code=c&state=" + kState32)}, kScheme),
            std::nullopt);
}

TEST(SignInUrl, SiteOriginWithStateThenScheme) {
  const std::string state(64, 'f');
  EXPECT_EQ(sign_in_url(parse("https://site.test/"), state, kScheme).href(),
            "https://site.test/desktop/sign-in?state=" + state + "&scheme=halvorine");
  // Values are form-encoded, so the space becomes '+' and '&' becomes %26, and the site's port is
  // kept.
  EXPECT_EQ(sign_in_url(parse("http://site.test:8443/"), "a b&c", kScheme).href(),
            "http://site.test:8443/desktop/sign-in?state=a+b%26c&scheme=halvorine");
}

}  // namespace
}  // namespace halvorine
