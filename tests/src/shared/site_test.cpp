#include <gtest/gtest.h>

#include <string>

#include "shared/site.hpp"

namespace halvorine {
namespace {

url::Url parse(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) throw std::runtime_error("test URL doesn't parse: " + std::string(text));
  return *parsed;
}

struct SiteCase {
  std::string address;
  std::string url;
  std::string origin;
};

TEST(ResolveSite, KeepsOnlyTheOrigin) {
  const SiteCase cases[] = {
      {"https://halvorine.example", "https://halvorine.example/", "https://halvorine.example"},
      {"https://halvorine.example/app/page?x=1#top", "https://halvorine.example/",
       "https://halvorine.example"},
      {"https://user:secret@halvorine.example/", "https://halvorine.example/",
       "https://halvorine.example"},
      {"https://halvorine.example:443", "https://halvorine.example/", "https://halvorine.example"},
      {"https://halvorine.example:8443/x", "https://halvorine.example:8443/",
       "https://halvorine.example:8443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"HTTPS://Halvorine.EXAMPLE", "https://halvorine.example/", "https://halvorine.example"},
      {"  https://halvorine.example \t\n", "https://halvorine.example/",
       "https://halvorine.example"},
      // U+00A0 and U+3000 are Unicode white space, trimmed like blanks.
      {"\u00a0https://halvorine.example\u3000", "https://halvorine.example/",
       "https://halvorine.example"},
  };
  for (const SiteCase& c : cases) {
    SCOPED_TRACE(c.address);
    auto site = resolve_site(c.address);
    ASSERT_TRUE(site) << site.error();
    EXPECT_EQ(site->url.href(), c.url);
    EXPECT_EQ(site->origin_text(), c.origin);
    EXPECT_EQ(site->scheme, "halvorine");
  }
}

TEST(ResolveSite, RefusesWhatIsNoWebOrigin) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://", "the site's URL (https://) isn't one: empty host"},
      {"  https:// ", "the site's URL (  https:// ) isn't one: empty host"},
      {"halvorine.example",
       "the site's URL (halvorine.example) isn't one: relative URL without a base"},
      {"", "the site's URL () isn't one: relative URL without a base"},
      {"https://halvorine.example:99999",
       "the site's URL (https://halvorine.example:99999) isn't one: invalid port number"},
      {"ftp://halvorine.example", "the site's URL (ftp://halvorine.example) isn't a web page"},
      {"mailto:team@halvorine.example",
       "the site's URL (mailto:team@halvorine.example) isn't a web page"},
      {" file:///srv/site ", "the site's URL ( file:///srv/site ) isn't a web page"},
  };
  for (const auto& [address, message] : cases) {
    SCOPED_TRACE(address);
    auto site = resolve_site(address);
    ASSERT_FALSE(site);
    EXPECT_EQ(site.error(), message);
  }
}

TEST(IsSitePage, ComparesSchemeHostAndPort) {
  const url::Url site = parse("https://halvorine.example/");
  const std::pair<std::string, bool> cases[] = {
      {"https://halvorine.example/dashboard?x#y", true},
      {"https://HALVORINE.example/p/1", true},
      {"https://halvorine.example:443/", true},
      {"http://halvorine.example/", false},
      {"https://halvorine.example:8443/", false},
      {"https://app.halvorine.example/", false},
      {"https://halvorine.example.evil/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"file:///halvorine.example/", false},
      {"weft://localhost/index.html", false},
      {"blob:https://halvorine.example/0b0c5e1e-4c2e-4a3b-9a3e-7d0f5c1b2a3d", true},
      {"blob:https://other.example/0b0c5e1e", false},
  };
  for (const auto& [page, expected] : cases) {
    SCOPED_TRACE(page);
    EXPECT_EQ(is_site_page(site, parse(page)), expected);
  }
}

TEST(IsSitePage, TakesTheSitesPort) {
  const url::Url site = parse("http://127.0.0.1:8080/");
  EXPECT_TRUE(is_site_page(site, parse("http://127.0.0.1:8080/dashboard")));
  EXPECT_FALSE(is_site_page(site, parse("http://127.0.0.1/dashboard")));
  EXPECT_FALSE(is_site_page(site, parse("http://localhost:8080/dashboard")));
}

TEST(IsWebUrl, HttpAndHttpsOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"HTTPS://halvorine.example", true},
      {"http://halvorine.example", true},
      {"ws://halvorine.example", false},
      {"wss://halvorine.example", false},
      {"file:///tmp/x", false},
      {"about:blank", false},
      {"httpss://x", false},
      {"halvorine://open?path=/p", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_web_url(parse(text)), expected);
  }
}

}  // namespace
}  // namespace halvorine
