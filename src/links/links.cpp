#include "links/links.hpp"

#include <array>
#include <utility>

#include "url/form.hpp"
#include "weft/fault.hpp"

namespace halvorine {

namespace {

constexpr std::array<std::string_view, 7> kAppPageSegments = {
    "p", "invite", "welcome", "connect", "sign-in", "machines", "dashboard"};

constexpr std::size_t kMaxCodeBytes = 32;
constexpr std::size_t kMinStateBytes = 32;
constexpr std::size_t kMaxStateBytes = 128;

bool is_state_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::optional<Link> parse_auth_link(const url::Url& link) {
  std::optional<std::string> code = query_value(link, "code");
  if (!code || code->empty() || code->size() > kMaxCodeBytes) return std::nullopt;
  std::optional<std::string> state = check_link_state(query_value(link, "state"));
  if (!state) return std::nullopt;
  return AuthLink{std::move(*code), std::move(*state)};
}

// The test on the text as written: its first segment names an app page.
bool names_app_page(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  const std::string_view rest = path.substr(1);
  const std::string_view segment = rest.substr(0, rest.find_first_of("/?#"));
  for (std::string_view known : kAppPageSegments) {
    if (segment == known) return true;
  }
  return false;
}

std::optional<Link> parse_open_link(const url::Url& link) {
  std::optional<std::string> path = query_value(link, "path");
  if (!path || path->empty() || path->front() != '/') return std::nullopt;
  if (path->size() > 1 && (*path)[1] == '/') return std::nullopt;
  if (!is_app_path(*path)) return std::nullopt;
  return OpenLink{std::move(*path)};
}

}  // namespace

bool is_app_path(std::string_view path) {
  if (!names_app_page(path)) return false;
  // The window opens the path joined onto the Site, where "." and ".." segments
  // (written out or as %2e) resolve: "/p/../../x" opens "/x", which is no app
  // page. A path that names one as written starts with "/" and a segment, so the
  // join keeps the base's host and only the path resolves; the Site is http or
  // https, and any http base resolves the path as the Site does.
  const auto base = url::Url::parse("http://site.invalid/");
  const auto opened = base ? base->join(path) : base;
  return opened && names_app_page(opened->path());
}

std::optional<Link> parse_link(const url::Url& link, std::string_view scheme) {
  if (link.scheme() != scheme) return std::nullopt;
  // Under a scheme that isn't special the parser keeps a host's case, so "OPEN"
  // is not "open"; a link without "//" has no host at all.
  const std::optional<std::string> host = link.host_text();
  if (!host) return std::nullopt;
  if (*host == "auth") return parse_auth_link(link);
  if (*host == "open") return parse_open_link(link);
  return std::nullopt;
}

std::optional<std::string> query_value(const url::Url& link, std::string_view key) {
  const std::optional<std::string_view> query = link.query();
  if (!query) return std::nullopt;
  // The first pair decides, even when a later test rejects its value.
  for (auto& [name, value] : url::parse_form(*query)) {
    if (name == key) return std::move(value);
  }
  return std::nullopt;
}

std::optional<std::string> check_link_state(std::optional<std::string> state) {
  if (!state || state->size() < kMinStateBytes || state->size() > kMaxStateBytes) {
    return std::nullopt;
  }
  for (char c : *state) {
    if (!is_state_char(c)) return std::nullopt;
  }
  return state;
}

std::optional<url::Url> link_from_args(const std::vector<std::string>& args,
                                       std::string_view scheme) {
  if (args.size() != 2) return std::nullopt;
  auto parsed = url::Url::parse(args[1]);
  if (!parsed || parsed->scheme() != scheme) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> link_open_path(std::string_view scheme, url::Url link) {
  std::optional<Link> parsed = parse_link(link, scheme);
  if (!parsed) return std::nullopt;
  if (auto* open = std::get_if<OpenLink>(&*parsed)) return std::move(open->path);
  return std::nullopt;
}

std::optional<std::string> first_open_path(std::vector<url::Url> links, std::string_view scheme) {
  for (url::Url& link : links) {
    if (std::optional<std::string> path = link_open_path(scheme, std::move(link))) return path;
  }
  return std::nullopt;
}

url::Url sign_in_url(const url::Url& site, std::string_view state, std::string_view scheme) {
  auto joined = site.join("/desktop/sign-in");
  if (!joined) weft::fault("a path joins an origin");
  url::Url page = std::move(*joined);
  page.append_query_pairs(
      url::FormPairs{{"state", std::string(state)}, {"scheme", std::string(scheme)}});
  return page;
}

}  // namespace halvorine
