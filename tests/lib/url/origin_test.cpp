/*
 * Tests origins of parsed URLs and of Origin values made directly. Cases compare two URLs for same
 * origin in both orders, serialize the origin of one URL, and check that opaque origins match only
 * themselves and their copies while tuple origins compare scheme, host kind, host and port.
 */
#include <gtest/gtest.h>

#include <string>

#include "url/url.hpp"

namespace {

// Parsing must succeed; a failure is recorded with the text that caused it.
url::Url parse(const std::string& text) {
  auto result = url::Url::parse(text);
  EXPECT_TRUE(result) << text;
  return std::move(result).value();
}

struct SameOriginCase {
  const char* a;
  const char* b;
  bool same;
};

class SameOrigin : public testing::TestWithParam<SameOriginCase> {};

// Both orders are checked, so same_origin must be symmetric.
TEST_P(SameOrigin, ComparesSchemeHostAndPort) {
  const SameOriginCase& c = GetParam();
  EXPECT_EQ(url::same_origin(parse(c.a), parse(c.b)), c.same) << c.a << " vs " << c.b;
  EXPECT_EQ(url::same_origin(parse(c.b), parse(c.a)), c.same) << c.b << " vs " << c.a;
}

// Hosts are compared after parsing, so case, shortened IPv4 forms and compressed IPv6 forms match
// their long forms. Credentials and path play no part, and a blob URL takes the origin of the URL
// inside it.
INSTANTIATE_TEST_SUITE_P(
    Tuples, SameOrigin,
    testing::Values(SameOriginCase{"https://example.com/a", "https://example.com/b?q#f", true},
                    SameOriginCase{"https://example.com/", "http://example.com/", false},
                    SameOriginCase{"https://example.com/", "https://example.com:8443/", false},
                    SameOriginCase{"https://example.com/", "https://www.example.com/", false},
                    SameOriginCase{"https://EXAMPLE.com/", "https://example.COM/", true},
                    // The default port is the same as no port.
                    SameOriginCase{"https://example.com:443/", "https://example.com/", true},
                    SameOriginCase{"http://u:p@example.com/", "http://example.com/", true},
                    SameOriginCase{"http://127.0.0.1/", "http://127.1/", true},
                    SameOriginCase{"http://[::1]/", "http://[0:0::1]/", true},
                    SameOriginCase{"http://127.0.0.1/", "http://[::7f00:1]/", false},
                    // A domain never equals an address, even one spelled the same.
                    SameOriginCase{"http://127.0.0.1/", "http://localhost/", false},
                    SameOriginCase{"http://example.com/", "blob:http://example.com/uuid", true},
                    // Opaque origins are equal to nothing they were not copied from.
                    SameOriginCase{"about:blank", "about:blank", false},
                    SameOriginCase{"file:///tmp/a", "file:///tmp/a", false},
                    SameOriginCase{"data:text/plain,x", "data:text/plain,x", false},
                    SameOriginCase{"http://example.com/", "halvorine://example.com/", false}));

struct SerializeCase {
  const char* url;
  const char* origin;
};

class OriginOf : public testing::TestWithParam<SerializeCase> {};

TEST_P(OriginOf, Serializes) {
  EXPECT_EQ(parse(GetParam().url).origin().serialize(), GetParam().origin) << GetParam().url;
}

// Serializing lowercases scheme and host and leaves out a default port. Any URL without a tuple
// origin serializes as "null".
INSTANTIATE_TEST_SUITE_P(
    Urls, OriginOf,
    testing::Values(SerializeCase{"https://example.com:8443/x", "https://example.com:8443"},
                    SerializeCase{"HTTP://Example.COM:80/", "http://example.com"},
                    SerializeCase{"ws://[::1]:9000/", "ws://[::1]:9000"},
                    SerializeCase{"ftp://192.168.0.1/", "ftp://192.168.0.1"},
                    SerializeCase{"blob:https://example.com:444/uuid", "https://example.com:444"},
                    // An inner URL that is not http(s) gives no tuple to inherit.
                    SerializeCase{"blob:ftp://example.com/uuid", "null"},
                    SerializeCase{"blob:not a url", "null"}, SerializeCase{"about:blank", "null"},
                    SerializeCase{"data:text/plain,hi", "null"},
                    SerializeCase{"file:///etc/hosts", "null"},
                    SerializeCase{"halvorine://open?path=/p", "null"}));

// Opaque origins compare by identity: a copy matches its source, while a second opaque() call
// gives a new one.
TEST(Origin, OpaqueOriginIsSameOnlyWithItselfAndItsCopies) {
  const url::Origin first = url::Origin::opaque();
  const url::Origin copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
  const url::Origin second = url::Origin::opaque();
  EXPECT_TRUE(first.is_opaque());
  EXPECT_TRUE(first.same_origin(first));
  EXPECT_TRUE(first.same_origin(copy));
  EXPECT_FALSE(first.same_origin(second));
  EXPECT_EQ(first.serialize(), "null");
}

TEST(Origin, TupleNeverEqualsOpaque) {
  // A tuple origin is built from a scheme, a host and an optional port.
  const url::Origin tuple = url::Origin::tuple("https", url::Domain{"example.com"}, std::nullopt);
  EXPECT_FALSE(tuple.is_opaque());
  EXPECT_FALSE(tuple.same_origin(url::Origin::opaque()));
  EXPECT_FALSE(url::Origin::opaque().same_origin(tuple));
}

// A missing port differs from a given one, a Domain never equals an Ipv4 host whatever its text,
// and a different scheme makes two tuples differ.
TEST(Origin, TupleComparesHostKindsAndPorts) {
  const auto origin = [](url::Host host, std::optional<std::uint16_t> port) {
    return url::Origin::tuple("http", std::move(host), port);
  };
  EXPECT_TRUE(origin(url::Ipv4{1}, 8080).same_origin(origin(url::Ipv4{1}, 8080)));
  EXPECT_FALSE(origin(url::Ipv4{1}, 8080).same_origin(origin(url::Ipv4{1}, std::nullopt)));
  EXPECT_FALSE(origin(url::Domain{"0.0.0.1"}, {}).same_origin(origin(url::Ipv4{1}, {})));
  EXPECT_FALSE(url::Origin::tuple("https", url::Ipv4{1}, {}).same_origin(origin(url::Ipv4{1}, {})));
}

}  // namespace
