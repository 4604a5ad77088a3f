// The app's link grammar: which paths are app pages, what a "halvorine" link
// says, and the address of the Site's sign-in page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "url/url.hpp"

namespace halvorine {

/// True when `path` starts with "/" and its first segment is one of the app page
/// segments: "p", "invite", "welcome", "connect", "sign-in", "machines",
/// "dashboard", both in the text as written (no percent escape decoded, "\" no
/// separator) and in the path that a window opens for it, with its "." and ".."
/// segments resolved.
bool is_app_path(std::string_view path);

struct AuthLink {
  std::string code;
  std::string state;
};
struct OpenLink {
  std::string path;
};
using Link = std::variant<AuthLink, OpenLink>;

/// An "auth" or "open" link of `scheme`, or nothing when the URL isn't the app's.
std::optional<Link> parse_link(const url::Url& link, std::string_view scheme);
/// The decoded value of the first query pair whose decoded key is `key`.
std::optional<std::string> query_value(const url::Url& link, std::string_view key);
/// The state when it is 32 to 128 ASCII letters, digits, "-" or "_".
std::optional<std::string> check_link_state(std::optional<std::string> state);
/// The second entry as a URL when `args` has exactly two entries and it is a URL
/// with `scheme`.
std::optional<url::Url> link_from_args(const std::vector<std::string>& args,
                                       std::string_view scheme);
std::optional<std::string> link_open_path(std::string_view scheme, url::Url link);
std::optional<std::string> first_open_path(std::vector<url::Url> links, std::string_view scheme);

/// The Site's "/desktop/sign-in" with the query keys "state" and "scheme".
url::Url sign_in_url(const url::Url& site, std::string_view state, std::string_view scheme);

}  // namespace halvorine
