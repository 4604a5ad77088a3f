// URLs as the WHATWG URL Standard defines them: the basic URL parser with or
// without a base, the serializer, components, hosts and origins.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/expected.hpp"

namespace url {

/// Why a parse failed. Every failure of the Standard's parser maps to exactly one
/// of these; message() gives its text.
enum class ParseError {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

/// The text of a parse failure: "empty host", "invalid international domain name",
/// "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
/// "invalid domain character", "relative URL without a base",
/// "relative URL with a cannot-be-a-base base",
/// "a cannot-be-a-base URL doesn’t have a host to set",
/// "URLs more than 4 GB are not supported".
std::string_view message(ParseError error);

/// A host as the parser stores it. A domain is already lower-cased and converted
/// to ASCII; an opaque host keeps the case it was written in.
struct Domain {
  std::string text;
  bool operator==(const Domain&) const = default;
};
struct Ipv4 {
  std::uint32_t address;
  bool operator==(const Ipv4&) const = default;
};
struct Ipv6 {
  std::array<std::uint16_t, 8> pieces;
  bool operator==(const Ipv6&) const = default;
};
struct OpaqueHost {
  std::string text;
  bool operator==(const OpaqueHost&) const = default;
};
struct EmptyHost {
  bool operator==(const EmptyHost&) const = default;
};
using Host = std::variant<Domain, Ipv4, Ipv6, OpaqueHost, EmptyHost>;

/// The host serializer: a domain or opaque host as is, IPv4 in dotted decimal,
/// IPv6 compressed inside "[" "]", the empty host as "".
std::string serialize_host(const Host& host);

/// An origin: a (scheme, host, port) tuple or an opaque origin. Each opaque origin
/// is a fresh identity: it is same-origin only with itself (its copies).
class Origin {
 public:
  /// A new opaque origin, unequal to every other.
  static Origin opaque();
  static Origin tuple(std::string scheme, Host host, std::optional<std::uint16_t> port);

  bool is_opaque() const noexcept { return opaque_id_ != 0; }
  /// Same origin as the Standard defines it. Tuples compare scheme, host and the
  /// stored port (the parser already drops a scheme's default port).
  bool same_origin(const Origin& other) const;
  /// "scheme://host[:port]" for a tuple, "null" for an opaque origin.
  std::string serialize() const;

 private:
  std::string scheme_;
  Host host_;
  std::optional<std::uint16_t> port_;
  std::uint64_t opaque_id_ = 0;
};

/// A parsed absolute URL. Immutable apart from the query setter that the
/// form-urlencoded writer needs.
class Url {
 public:
  /// The basic URL parser: `input` is any byte string (invalid UTF-8 is read with
  /// U+FFFD in its place). With a base, relative references resolve against it.
  static base::Expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

  /// Parses `input` with this URL as its base.
  base::Expected<Url, ParseError> join(std::string_view input) const { return parse(input, this); }

  /// The serialization (href).
  const std::string& href() const noexcept { return href_; }
  /// The scheme without its ":", lower case.
  std::string_view scheme() const;
  std::string_view username() const;
  std::string_view password() const;
  const std::optional<Host>& host() const noexcept { return host_; }
  /// The serialized host, or nothing when the URL has none.
  std::optional<std::string> host_text() const;
  /// The port as stored: absent when none was given or it was the scheme's default.
  std::optional<std::uint16_t> port() const noexcept { return port_; }
  /// The port, else the special scheme's default port, else nothing.
  std::optional<std::uint16_t> port_or_default() const;
  /// The serialized path ("/a/b", or the opaque path as written).
  std::string_view path() const;
  /// Text between "?" and "#", without the "?"; nothing when there is no "?".
  std::optional<std::string_view> query() const;
  /// Text after "#", without it; nothing when there is no "#".
  std::optional<std::string_view> fragment() const;
  bool has_opaque_path() const noexcept { return opaque_path_; }
  /// True for the special schemes: ftp, file, http, https, ws, wss.
  bool is_special() const;

  Origin origin() const;

  /// Appends the application/x-www-form-urlencoded serialization of `pairs` to
  /// the query, after an "&" when the query already holds something.
  template <class Pairs>
  void append_query_pairs(const Pairs& pairs);

 private:
  friend class Parser;
  void set_query(std::optional<std::string> query);

  std::string href_;
  // Offsets into href_ of each component, as the parser found them.
  std::size_t scheme_end_ = 0;  // index of ':'
  std::size_t username_begin_ = 0, username_end_ = 0;
  std::size_t password_begin_ = 0, password_end_ = 0;
  std::size_t path_begin_ = 0, path_end_ = 0;
  std::optional<std::size_t> query_begin_;     // index after '?'
  std::optional<std::size_t> fragment_begin_;  // index after '#'
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
};

/// True when both URLs' origins are the same origin.
bool same_origin(const Url& a, const Url& b);

/// `u`'s text with its password, when it has one, written as "***": the form
/// in which an address may be shown in a log or an error text.
std::string href_without_password(const Url& u);

}  // namespace url

#include "url/form.hpp"

template <class Pairs>
void url::Url::append_query_pairs(const Pairs& pairs) {
  const std::string added = url::serialize_form(pairs);
  // Nothing to add leaves the URL as it was (no bare "?" on a URL without a query).
  if (added.empty()) return;
  std::string text(query().value_or(""));
  if (!text.empty()) text += '&';
  set_query(text + added);
}
