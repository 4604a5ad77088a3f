/*
 * Turns parsed URL data back into text. Hosts are serialized by variant: IPv4 as dotted decimal
 * and IPv6 in brackets with zero compression. Url's accessors return views into the one href_
 * string, sliced by the offsets it stores. set_query rebuilds the tail of href_ along with those
 * offsets, origin() derives an origin from the scheme, host and port, and href_without_password
 * masks the password for display.
 */
#include "url/url.hpp"

#include <string>

#include "base/hex.hpp"
#include "scheme.hpp"

namespace url {

namespace {

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

void append_hex_piece(std::string& out, std::uint16_t piece) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (piece >> shift) & 0x0F;
    // Leading zero digits are skipped, but shift 0 always writes one digit, so 0x0db8 gives "db8"
    // and 0 gives "0".
    if (digit != 0 || started || shift == 0) {
      out += base::hex_digit(digit);
      started = true;
    }
  }
}

// The first longest run of two or more zero pieces is written as "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  std::size_t compress = pieces.size();
  // Starting at 1 means only runs of two or more zeros qualify, and the strict > keeps the first
  // of equally long runs; compress stays at 8 when no run qualifies.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < pieces.size();) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < pieces.size() && pieces[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (ignore_zero && pieces[i] == 0) continue;
    ignore_zero = false;
    if (i == compress) {
      // The piece before the run already wrote its ':', so only one more is needed unless the run
      // starts the address. Pieces 2001 db8 0 0 0 0 0 1 give "[2001:db8::1]", and 1 0 0 0 0 0 0 0
      // give "[1::]".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    append_hex_piece(out, pieces[i]);
    if (i != pieces.size() - 1) out += ':';
  }
  out += ']';
  return out;
}

}  // namespace

std::string_view message(ParseError error) {
  switch (error) {
    case ParseError::EmptyHost:
      return "empty host";
    case ParseError::IdnaError:
      return "invalid international domain name";
    case ParseError::InvalidPort:
      return "invalid port number";
    case ParseError::InvalidIpv4Address:
      return "invalid IPv4 address";
    case ParseError::InvalidIpv6Address:
      return "invalid IPv6 address";
    case ParseError::InvalidDomainCharacter:
      return "invalid domain character";
    case ParseError::RelativeUrlWithoutBase:
      return "relative URL without a base";
    case ParseError::RelativeUrlWithCannotBeABaseBase:
      return "relative URL with a cannot-be-a-base base";
    case ParseError::SetHostOnCannotBeABaseUrl:
      return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case ParseError::Overflow:
      return "URLs more than 4 GB are not supported";
  }
  return "";
}

std::string serialize_host(const Host& host) {
  if (const auto* domain = std::get_if<Domain>(&host)) return domain->text;
  if (const auto* ipv4 = std::get_if<Ipv4>(&host)) return serialize_ipv4(ipv4->address);
  if (const auto* ipv6 = std::get_if<Ipv6>(&host)) return serialize_ipv6(ipv6->pieces);
  if (const auto* opaque = std::get_if<OpaqueHost>(&host)) return opaque->text;
  return "";
}

std::string_view Url::scheme() const {
  return std::string_view(href_).substr(0, scheme_end_);
}

std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}

std::optional<std::string> Url::host_text() const {
  if (!host_) return std::nullopt;
  return serialize_host(*host_);
}

std::optional<std::uint16_t> Url::port_or_default() const {
  // An explicit port wins; otherwise the scheme's default is used, which may be absent.
  if (port_) return port_;
  return detail::default_port(scheme());
}

std::string_view Url::path() const {
  return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_);
}

std::optional<std::string_view> Url::query() const {
  if (!query_begin_) return std::nullopt;
  // fragment_begin_ points just past '#', so the query ends one byte before it.
  const std::size_t end = fragment_begin_ ? *fragment_begin_ - 1 : href_.size();
  return std::string_view(href_).substr(*query_begin_, end - *query_begin_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_begin_) return std::nullopt;
  return std::string_view(href_).substr(*fragment_begin_);
}

bool Url::is_special() const {
  return detail::is_special_scheme(scheme());
}

void Url::set_query(std::optional<std::string> query) {
  // The fragment is copied with its '#' before the resize below discards everything after the
  // path, the old query included.
  const std::string fragment = fragment_begin_ ? href_.substr(*fragment_begin_ - 1) : "";
  href_.resize(path_end_);
  query_begin_.reset();
  if (query) {
    href_ += '?';
    query_begin_ = href_.size();
    href_ += *query;
  }
  if (fragment_begin_) {
    // This is set before appending so it lands just past the restored '#'; the query text above is
    // stored as given, without encoding.
    fragment_begin_ = href_.size() + 1;
    href_ += fragment;
  }
}

Origin Url::origin() const {
  const std::string_view scheme = this->scheme();
  if (scheme == "blob") {
    // A blob: URL belongs to the origin of the http(s) URL in its path.
    const auto inner = parse(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return Origin::opaque();
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    // The tuple takes port_ as stored, so a URL without an explicit port gives no port here even
    // when its scheme has a default.
    return Origin::tuple(std::string(scheme), *host_, port_);
  }
  // file: and every non-special scheme have opaque origins.
  return Origin::opaque();
}

std::string href_without_password(const Url& u) {
  const std::string& text = u.href();
  if (u.password().empty()) return text;
  // The serializer writes "scheme://user:password@" and percent-encodes ":" and
  // "@" inside user information, so the first ":" after the user name begins the
  // password and the next "@" ends it.
  const std::size_t begin = text.find(':', u.scheme().size() + 3);
  const std::size_t end = text.find('@', begin);
  return text.substr(0, begin + 1) + "***" + text.substr(end);
}

bool same_origin(const Url& a, const Url& b) {
  // Blob URLs compare by the origin of the URL in their path, because origin() resolves them
  // first.
  return a.origin().same_origin(b.origin());
}

}  // namespace url
