// A small blocking HTTP client: one GET per call, on libcurl.
//
// Each call is a fresh client: a new connection, nothing shared with other calls. The call
// blocks its thread until the exchange ends, so callers run it where blocking is allowed.
//
// What a call does:
// - Only "http" and "https" URLs. TLS verifies the server's certificate and host name
//   against the system's trust store, or against the PEM file named by the environment
//   variable SSL_CERT_FILE when it is set and not empty.
// - A user name or password in the URL is sent as HTTP Basic credentials (percent-decoded),
//   never in the request line.
// - Redirects (301, 302, 303, 307, 308 with a Location that resolves against the URL) are
//   followed, at most 10; the eleventh fails. A redirect that leaves the origin drops the
//   credentials and the headers Authorization, Cookie, Proxy-Authorization and
//   WWW-Authenticate. A redirect to a scheme other than http or https fails, and so does
//   one from https to http when the request keeps to https.
// - The proxy is libcurl's default, from the usual environment variables, unless the
//   request goes direct.
// - The client sends "Accept: */*" unless the request has its own Accept header, and no
//   User-Agent unless the request names one.
// - One optional deadline covers the whole call: connecting, every redirect, the head and
//   the whole body.
// - An optional stall window bounds how long the call goes on without progress: each
//   connection (TCP and TLS) must be made within one window, and from the start of the
//   call every window must bring at least kStallBytes of response (heads and body
//   together), else the call ends as if its deadline had passed. A server that trickles
//   a byte now and then holds the call no longer than one that says nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "url/url.hpp"

namespace http {

/// The least a stall window must bring for the call to go on.
inline constexpr std::size_t kStallBytes = 1024;

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  explicit Request(url::Url url, std::vector<Header> headers = {},
                   std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                   std::string user_agent = {})
      : url(std::move(url)),
        headers(std::move(headers)),
        timeout(timeout),
        user_agent(std::move(user_agent)) {}

  url::Url url;
  /// Sent as given after the client's own. Names must be HTTP tokens and values free of
  /// CR, LF and NUL, else the call fails with a builder error.
  std::vector<Header> headers;
  /// The deadline for the whole call; none waits as long as the peer keeps the exchange
  /// going.
  std::optional<std::chrono::milliseconds> timeout;
  /// Sent as the User-Agent header when not empty.
  std::string user_agent;
  /// When set, the call fails when a connection takes longer than this, or at the end
  /// of the first window of this length, counted from its start and then from each
  /// window's end, that brought less than kStallBytes. None waits on a trickle for as
  /// long as the deadline allows.
  std::optional<std::chrono::milliseconds> stall_window;
  /// When set, a redirect from https to http fails as a redirect error, so that what was
  /// asked for over TLS never arrives in the clear.
  bool keep_https = false;
  /// Never through a proxy, whatever the environment says: for a service on this
  /// computer, whose answer a proxy could make up and whose credentials it would see.
  bool direct = false;
};

/// What kind of failure ended a call; each has its own text.
enum class ErrorKind {
  /// "builder error": the request couldn't be made (scheme, header, client set-up).
  Builder,
  /// "error sending request": no response head arrived (connection, TLS, deadline,
  /// stall, ...).
  Request,
  /// "error following redirect": too many redirects, or one to a scheme not followed.
  Redirect,
  /// "request or response body error": the body broke off, or the deadline or a stall
  /// window passed in it.
  Body,
  /// "error decoding response body": the caller couldn't read the body as what it
  /// expected (the client itself never gives this kind; see decode_error()).
  Decode,
};

struct Error {
  ErrorKind kind;
  /// The URL that was being asked when the failure happened (after redirects, the
  /// redirect's), its password replaced by "***"; empty when there is none.
  std::string url;
  /// True when the deadline passed, or a stall window.
  bool timed_out = false;

  /// The kind's text, then " for url ({})" with `url` when there is one:
  /// "error sending request for url (https://example.com/latest.json)".
  std::string message() const;
};

/// The Decode error for a body read from `url`.
Error decode_error(const url::Url& url);

/// The status and headers of the final response, after redirects.
struct Head {
  int status = 0;
  /// In the order received; names as the server wrote them, values without surrounding
  /// white space.
  std::vector<Header> headers;

  /// The value of the first header named `name`, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

/// What fetch() does after the head.
enum class Next { ReadBody, Stop };

/// GET `request.url`, handing over the response as it arrives: `on_head` once with the
/// final response's head (its answer says whether to read the body; Stop ends the call
/// successfully without reading it), then `on_piece` with each piece of the body in
/// order; a piece it refuses (false) ends the transfer there, and the call fails with a
/// body error. Gives the head. Both run on the calling thread; an exception that one
/// throws ends the transfer and leaves fetch() as it was thrown.
base::Expected<Head, Error> fetch(const Request& request,
                                  const std::function<Next(const Head&)>& on_head,
                                  const std::function<bool(std::string_view)>& on_piece);

/// The standard reason phrase of a status code ("Not Found"), or "<unknown status code>".
std::string_view reason_phrase(int status);

/// The code and its reason phrase separated by a blank: "404 Not Found",
/// "599 <unknown status code>".
std::string status_text(int status);

}  // namespace http
