// What the shell's modules share, below the app's assembly in main/: the hosted
// web app this shell serves (the Site) here, and the files built into the program
// in embedded.hpp.
//
// The Site, and the tests of whether a URL belongs to it.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "url/url.hpp"

namespace halvorine {

/// The app's deep-link URL scheme.
inline constexpr std::string_view kAppScheme = "halvorine";

struct Site {
  /// The Site origin and nothing else: scheme, host, a non-default port, path "/".
  url::Url url;
  /// The deep-link scheme, "halvorine".
  std::string scheme;

  /// The origin as text: scheme://host[:port], no trailing "/".
  std::string origin_text() const;
};

/// Turns the built-in Site address into a Site. The errors are
/// "the site's URL ({}) isn't one: {}", "the site's URL ({}) isn't a web page" and
/// the parser's message alone.
base::Result<Site> resolve_site(std::string_view builtin_address);

/// True when `page` has the same origin as the Site.
bool is_site_page(const url::Url& site, const url::Url& page);

/// True for the schemes "http" and "https".
bool is_web_url(const url::Url& url);

}  // namespace halvorine
