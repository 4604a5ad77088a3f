/*
 * Turns the compiled-in Site address into a Site that holds only its origin, and answers whether a
 * URL belongs to it. resolve_site trims Unicode white space from both ends, parses the rest as a
 * URL, and requires http or https with a host. It then reparses the serialized origin, so the
 * path, query and fragment are dropped.
 */
#include "shared/site.hpp"

#include <string>

namespace halvorine {

namespace {

// Length of the Unicode white-space character (the White_Space property) that
// `text` starts with, or 0.
std::size_t space_length(std::string_view text) {
  // Bytes past the end read as 0, which no pattern matches, so a short tail never matches a longer
  // character.
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  const unsigned char c = byte(0);
  // One-byte cases: the space and the control range from tab to carriage return.
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
  const unsigned char c1 = byte(1), c2 = byte(2);
  const bool three = (c == 0xe1 && c1 == 0x9a && c2 == 0x80) ||  // U+1680
                     (c == 0xe2 && c1 == 0x80 &&
                      ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) ||
                     (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) ||  // U+205F
                     (c == 0xe3 && c1 == 0x80 && c2 == 0x80);    // U+3000
  return three ? 3 : 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  while (std::size_t n = space_length(text)) text.remove_prefix(n);
  // The lead bytes of the white-space characters differ, so the tail is read
  // unambiguously by trying each length.
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    // Example: a tail ending in the U+3000 bytes E3 80 80 fails at n = 1 and n = 2, whose first
    // byte is a continuation byte, and matches at n = 3.
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
      if (space_length(text.substr(text.size() - n)) == n) {
        text.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

}  // namespace

std::string Site::origin_text() const {
  return url.origin().serialize();
}

base::Result<Site> resolve_site(std::string_view builtin_address) {
  const std::string address(builtin_address);
  const std::string_view trimmed = trim_unicode_space(address);
  auto parsed = url::Url::parse(trimmed);
  if (!parsed) {
    // The message quotes the address as given, before trimming.
    return base::unexpected("the site's URL (" + address +
                            ") isn't one: " + std::string(url::message(parsed.error())));
  }
  if (!is_web_url(*parsed) || !parsed->host()) {
    return base::unexpected("the site's URL (" + address + ") isn't a web page");
  }
  auto origin = url::Url::parse(parsed->origin().serialize());
  if (!origin) return base::unexpected(std::string(url::message(origin.error())));
  return Site{std::move(*origin), std::string(kAppScheme)};
}

bool is_site_page(const url::Url& site, const url::Url& page) {
  return url::same_origin(page, site);
}

bool is_web_url(const url::Url& url) {
  return url.scheme() == "https" || url.scheme() == "http";
}

}  // namespace halvorine
