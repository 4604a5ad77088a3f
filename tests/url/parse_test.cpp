/*
 * Checks how url::Url::parse normalises a host and a port, comparing both the parsed values and
 * the text they print as.
 */
#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

TEST(Parse, ShortIpv4FormFillsTheMissingBytes) {
  // The last of two parts fills the three low bytes, so 127.1 becomes 127.0.0.1.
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

}  // namespace
