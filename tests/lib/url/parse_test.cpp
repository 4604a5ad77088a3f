#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

using url::ParseError;

TEST(Parse, ShortIpv4FormFillsTheMissingBytes) {
  const auto url = url::Url::parse("http://127.1/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host_text(), "127.0.0.1");
  EXPECT_EQ(url->host(), url::Host{url::Ipv4{0x7F000001}});
}

TEST(Parse, DefaultPortIsDroppedAndHostLowerCased) {
  const auto url = url::Url::parse("https://EXAMPLE.com:443/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://example.com/");
  EXPECT_EQ(url->port(), std::nullopt);
  EXPECT_EQ(url->port_or_default(), 443);
}

TEST(Parse, ComponentsOfAFullUrl) {
  const auto url = url::Url::parse("HTTPS://us%20er:p%3Ass@Example.COM:8443/a/./b/../c?q=1&r#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://us%20er:p%3Ass@example.com:8443/a/c?q=1&r#frag");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "p%3Ass");
  EXPECT_EQ(url->host(), url::Host{url::Domain{"example.com"}});
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/c");
  EXPECT_EQ(url->query(), "q=1&r");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_TRUE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());
}

TEST(Parse, EmptyQueryAndFragmentDifferFromNone) {
  const auto with = url::Url::parse("http://a/?#");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->query(), "");
  EXPECT_EQ(with->fragment(), "");
  const auto without = url::Url::parse("http://a/");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->query(), std::nullopt);
  EXPECT_EQ(without->fragment(), std::nullopt);
  EXPECT_EQ(without->username(), "");
  EXPECT_EQ(without->password(), "");
}

// The app's own deep-link scheme is not special: its host keeps its case and
// without "//" it has no host at all.
TEST(Parse, NonSpecialSchemeHostsAreOpaque) {
  const auto upper = url::Url::parse("HALVORINE://open?path=/p");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->scheme(), "halvorine");
  EXPECT_EQ(upper->host(), url::Host{url::OpaqueHost{"open"}});
  EXPECT_EQ(upper->path(), "");
  EXPECT_EQ(upper->query(), "path=/p");
  EXPECT_FALSE(upper->is_special());

  const auto kept = url::Url::parse("halvorine://OPEN");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->host_text(), "OPEN");
  EXPECT_EQ(kept->href(), "halvorine://OPEN");

  const auto hostless = url::Url::parse("halvorine:open?path=/p");
  ASSERT_TRUE(hostless);
  EXPECT_EQ(hostless->host(), std::nullopt);
  EXPECT_EQ(hostless->host_text(), std::nullopt);
  EXPECT_TRUE(hostless->has_opaque_path());
  EXPECT_EQ(hostless->path(), "open");
  EXPECT_EQ(hostless->query(), "path=/p");
  EXPECT_EQ(hostless->port_or_default(), std::nullopt);

  const auto empty = url::Url::parse("halvorine:///p");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->host(), url::Host{url::EmptyHost{}});
  EXPECT_EQ(empty->host_text(), "");
}

TEST(Parse, InvalidUtf8IsReadAsReplacementCharacters) {
  const auto path = url::Url::parse("http://a/\xFF\xC3?\xE2\x9C#\x80");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->href(), "http://a/%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  // U+FFFD is no valid domain character.
  const auto host = url::Url::parse("http://a\xFF/");
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error(), ParseError::IdnaError);
}

TEST(Parse, Hosts) {
  struct Case {
    const char* input;
    url::Host host;
    const char* text;
  };
  const Case cases[] = {
      {"http://0x7f.1/", url::Ipv4{0x7F000001}, "127.0.0.1"},
      {"http://0177.0.0.1/", url::Ipv4{0x7F000001}, "127.0.0.1"},
      {"http://2130706433/", url::Ipv4{0x7F000001}, "127.0.0.1"},
      {"http://1.2.65535/", url::Ipv4{0x0102FFFF}, "1.2.255.255"},
      {"http://1.2.3.4./", url::Ipv4{0x01020304}, "1.2.3.4"},
      {"http://[::]/", url::Ipv6{}, "[::]"},
      {"http://[1:0:0:2::3:0]/", url::Ipv6{{1, 0, 0, 2, 0, 0, 3, 0}}, "[1::2:0:0:3:0]"},
      {"http://[::ffff:192.168.0.1]/", url::Ipv6{{0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 1}},
       "[::ffff:c0a8:1]"},
      {"http://B\xC3\xBC\x63her.example/", url::Domain{"xn--bcher-kva.example"},
       "xn--bcher-kva.example"},
      {"http://%41.com/", url::Domain{"a.com"}, "a.com"},
      {"sc://%41.COM/", url::OpaqueHost{"%41.COM"}, "%41.COM"},
      {"sc://[::1]/", url::Ipv6{{0, 0, 0, 0, 0, 0, 0, 1}}, "[::1]"},
      {"file://localhost/x", url::EmptyHost{}, ""},
  };
  for (const Case& c : cases) {
    const auto url = url::Url::parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url::message(url.error());
    EXPECT_EQ(url->host(), c.host) << c.input;
    EXPECT_EQ(url->host_text(), c.text) << c.input;
    EXPECT_EQ(url::serialize_host(c.host), c.text) << c.input;
  }
}

TEST(Parse, LabelsWhoseDecodedFormIsAPunycodeLabelFail) {
  const std::pair<const char*, const char*> cases[] = {
      // "xn---epa" decodes to "xn--" and U+00E9.
      {"http://xn--xn---epa/", nullptr},
      {"http://XN--XN---EPA.example/", nullptr},
      {"https://a.xn--xn---epa./x", nullptr},
      {"http://xn--bcher-kva.xn--xn---epa/", nullptr},
      {"http://xn--\xC3\xA9/", nullptr},
      // "xn--" inside the decoded label is no prefix.
      {"http://xn--axn---fsa/", "xn--axn---fsa"},
      {"http://axn--\xC3\xA9/", "xn--axn---fsa"},
      {"http://xn--bcher-kva.example/", "xn--bcher-kva.example"},
  };
  for (const auto& [input, host] : cases) {
    const auto url = url::Url::parse(input);
    if (host == nullptr) {
      ASSERT_FALSE(url) << input << " parsed as " << url->href();
      EXPECT_EQ(url.error(), ParseError::IdnaError) << input;
    } else {
      ASSERT_TRUE(url) << input << ": " << url::message(url.error());
      EXPECT_EQ(url->host_text(), host) << input;
    }
  }
}

struct JoinCase {
  const char* base;
  const char* input;
  const char* href;
};

class Join : public testing::TestWithParam<JoinCase> {};

TEST_P(Join, ResolvesAgainstTheBase) {
  const auto base = url::Url::parse(GetParam().base);
  ASSERT_TRUE(base);
  const auto joined = base->join(GetParam().input);
  ASSERT_TRUE(joined) << url::message(joined.error());
  EXPECT_EQ(joined->href(), GetParam().href);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Join,
    testing::Values(
        // An absolute path keeps the authority and drops query and fragment.
        JoinCase{"http://u:p@127.0.0.1:8080/app/?x=1#f", "/api/health",
                 "http://u:p@127.0.0.1:8080/api/health"},
        JoinCase{"https://site.example/app/page", "other", "https://site.example/app/other"},
        JoinCase{"https://site.example/a/b/c", "../../d?e", "https://site.example/d?e"},
        JoinCase{"https://site.example/a/b/c", "../../../..", "https://site.example/"},
        JoinCase{"https://site.example/a?q#f", "?r", "https://site.example/a?r"},
        JoinCase{"https://site.example/a?q#f", "#g", "https://site.example/a?q#g"},
        JoinCase{"https://site.example/a?q#f", "", "https://site.example/a?q"},
        JoinCase{"https://site.example/a", "//cdn.example/x", "https://cdn.example/x"},
        JoinCase{"https://site.example/a", "\\\\cdn.example\\x", "https://cdn.example/x"},
        JoinCase{"https://site.example/a", "http://other.example", "http://other.example/"},
        JoinCase{"https://site.example/a", "https:b", "https://site.example/b"},
        JoinCase{"file:///C:/dir/file", "/x", "file:///C:/x"},
        JoinCase{"file:///C:/dir/file", "D|/x", "file:///D:/x"},
        JoinCase{"mailto:someone", "#top", "mailto:someone#top"}));

struct ErrorCase {
  const char* base;
  const char* input;
  ParseError error;
};

class Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, NameTheStepThatFailed) {
  const ErrorCase& c = GetParam();
  std::optional<url::Url> base;
  if (c.base) base = *url::Url::parse(c.base);
  const auto result = url::Url::parse(c.input, base ? &*base : nullptr);
  ASSERT_FALSE(result) << c.input << " parsed as " << result->href();
  EXPECT_EQ(result.error(), c.error) << c.input << ": " << url::message(result.error());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    testing::Values(ErrorCase{nullptr, "http://", ParseError::EmptyHost},
                    ErrorCase{nullptr, "https://user:pw@/x", ParseError::EmptyHost},
                    ErrorCase{nullptr, "https://:443/", ParseError::EmptyHost},
                    ErrorCase{nullptr, "sc://:1/", ParseError::EmptyHost},
                    ErrorCase{nullptr, "http://ex\xEF\xB7\x90.com/", ParseError::IdnaError},
                    ErrorCase{nullptr, "http://\xC2\xAD/", ParseError::IdnaError},
                    ErrorCase{nullptr, "http://xn--a.com/", ParseError::IdnaError},
                    ErrorCase{nullptr, "http://a:65536/", ParseError::InvalidPort},
                    ErrorCase{nullptr, "http://a:99999999999999999999/", ParseError::InvalidPort},
                    ErrorCase{nullptr, "http://a:8o/", ParseError::InvalidPort},
                    ErrorCase{nullptr, "sc://a:-1/", ParseError::InvalidPort},
                    ErrorCase{nullptr, "http://1.2.3.256/", ParseError::InvalidIpv4Address},
                    ErrorCase{nullptr, "http://0x100000000/", ParseError::InvalidIpv4Address},
                    ErrorCase{nullptr, "http://1.2.3.4.5/", ParseError::InvalidIpv4Address},
                    ErrorCase{nullptr, "http://a.09/", ParseError::InvalidIpv4Address},
                    ErrorCase{nullptr, "http://[::1/", ParseError::InvalidIpv6Address},
                    ErrorCase{nullptr, "http://[1:2:3:4:5:6:7:8:9]/",
                              ParseError::InvalidIpv6Address},
                    ErrorCase{nullptr, "http://[1::2::3]/", ParseError::InvalidIpv6Address},
                    ErrorCase{nullptr, "http://[::1.2.3.04]/", ParseError::InvalidIpv6Address},
                    ErrorCase{nullptr, "http://a<b/", ParseError::InvalidDomainCharacter},
                    ErrorCase{nullptr, "http://a%25b/", ParseError::InvalidDomainCharacter},
                    ErrorCase{nullptr, "sc://a b/", ParseError::InvalidDomainCharacter},
                    ErrorCase{nullptr, "/relative", ParseError::RelativeUrlWithoutBase},
                    ErrorCase{nullptr, "", ParseError::RelativeUrlWithoutBase},
                    ErrorCase{"mailto:x", "path", ParseError::RelativeUrlWithCannotBeABaseBase},
                    ErrorCase{"sc:x?q", "?r", ParseError::RelativeUrlWithCannotBeABaseBase}));

TEST(Errors, Messages) {
  const std::pair<ParseError, const char*> messages[] = {
      {ParseError::EmptyHost, "empty host"},
      {ParseError::IdnaError, "invalid international domain name"},
      {ParseError::InvalidPort, "invalid port number"},
      {ParseError::InvalidIpv4Address, "invalid IPv4 address"},
      {ParseError::InvalidIpv6Address, "invalid IPv6 address"},
      {ParseError::InvalidDomainCharacter, "invalid domain character"},
      {ParseError::RelativeUrlWithoutBase, "relative URL without a base"},
      {ParseError::RelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
      {ParseError::SetHostOnCannotBeABaseUrl,
       "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set"},
      {ParseError::Overflow, "URLs more than 4 GB are not supported"},
  };
  for (const auto& [error, text] : messages) EXPECT_EQ(url::message(error), text);
}

// Input past 4 GiB is refused before a byte of it is read: the mapping is
// reserved address space that is never touched.
TEST(Errors, InputOver4GiBIsRefused) {
  const std::size_t size = (std::size_t{1} << 32) + 1;
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pages == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space to map";
  const std::unique_ptr<void, std::function<void(void*)>> unmap(
      pages, [size](void* p) { munmap(p, size); });
  const auto result = url::Url::parse(std::string_view(static_cast<const char*>(pages), size));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ParseError::Overflow);
}

// Random byte strings, mostly of the characters that steer the parser, must
// neither crash nor read past their buffer; what parses must parse again to
// itself.
TEST(Fuzz, RandomInputsParseSafely) {
  constexpr std::string_view kAlphabet =
      "htpsfilewxyz:/\\@[]%.?#0123456789aAxX-+ \t\n|\x7F\x00\x1F\xC3\xA9\xFF\xE2\x80\xF0";
  const std::string_view alphabet(kAlphabet.data(), kAlphabet.size());
  std::mt19937 random(20240517);
  const std::vector<std::string> prefixes = {
      "", "http://", "https://a.b/", "file:", "sc://", "sc:", "http://[", "blob:http://"};
  const auto base = url::Url::parse("http://user:pw@example.com:81/a/b?q#f");
  const auto file_base = url::Url::parse("file:///C:/a/b");
  ASSERT_TRUE(base && file_base);

  for (int i = 0; i < 20000; ++i) {
    std::string text = prefixes[random() % prefixes.size()];
    const std::size_t length = random() % 40;
    for (std::size_t j = 0; j < length; ++j) {
      text += (random() % 8 == 0) ? static_cast<char>(random() % 256)
                                  : alphabet[random() % alphabet.size()];
    }
    const auto bytes = std::make_unique<char[]>(text.size());
    std::memcpy(bytes.get(), text.data(), text.size());
    const std::string_view input(bytes.get(), text.size());

    for (const url::Url* against : {static_cast<const url::Url*>(nullptr), &*base, &*file_base}) {
      const auto result = url::Url::parse(input, against);
      if (!result) continue;
      const auto again = url::Url::parse(result->href());
      ASSERT_TRUE(again) << "input " << testing::PrintToString(text) << " gave " << result->href();
      EXPECT_EQ(again->href(), result->href()) << testing::PrintToString(text);
      (void)result->origin().serialize();
    }
  }
}

}  // namespace
