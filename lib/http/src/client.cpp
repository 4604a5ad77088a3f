/*
 * Performs HTTP and HTTPS requests through libcurl's easy interface and follows redirects itself
 * instead of letting libcurl do it. fetch first checks the request, then loops: each turn resets
 * one easy handle, builds an Exchange for libcurl's header, body and progress callbacks, and
 * performs the transfer. Exchange parses the response head line by line. At its end it decides
 * between a redirect to follow, an error, or a final head for the caller's on_head, and it passes
 * body pieces to on_piece. One StallWatch and one deadline span every turn. Exceptions from the
 * caller's callbacks are parked in the Exchange and rethrown once curl_easy_perform has returned.
 */
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>

#include "base/ascii.hpp"
#include "http/http.hpp"
#include "url/form.hpp"

namespace http {
namespace {

// fetch counts redirects from 0 and fails when the count passes this, so ten redirects are
// followed and the eleventh fails.
constexpr int kMaxRedirects = 10;

// These deleters let fetch's handle and each turn's header list be freed on every return path,
// including a rethrown exception.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Strips spaces and tabs at both ends; an all-blank or empty input gives an empty view. Example: "
// a b\t" has begin 2 and last non-blank 4, so it gives substr(2, 3), which is "a b".
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t";
  const std::size_t begin = s.find_first_not_of(kSpace);
  if (begin == s.npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

// An empty name or any character outside these ranges fails the check, and fetch then refuses the
// request with a Builder error before any network work.
bool is_token(std::string_view name) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != kSymbols.npos;
  });
}

bool is_field_value(std::string_view value) {
  // The three-argument view keeps the NUL, which a plain literal would end at. CR or LF would end
  // the header line early, and a NUL would cut the C string handed to libcurl.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos;
}

bool is_sensitive(std::string_view name) {
  using base::equals_ignoring_ascii_case;
  // Compared case-insensitively; fetch drops these headers from the rest of a redirect chain once
  // it leaves the origin.
  return equals_ignoring_ascii_case(name, "Authorization") ||
         equals_ignoring_ascii_case(name, "Cookie") ||
         equals_ignoring_ascii_case(name, "Proxy-Authorization") ||
         equals_ignoring_ascii_case(name, "WWW-Authenticate");
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

bool has_userinfo(const url::Url& u) {
  return !u.username().empty() || !u.password().empty();
}

// A serialized URL with user information reads "scheme://userinfo@host..."; the
// serializer percent-encodes "@" inside user information, so the first "@" ends it.
std::size_t userinfo_end(const url::Url& u) {
  return u.href().find('@', u.scheme().size() + 3);
}

// What libcurl is given: the URL without user information, which travels as credentials.
std::string target_text(const url::Url& u) {
  if (!has_userinfo(u)) return u.href();
  return std::string(u.scheme()) + "://" + u.href().substr(userinfo_end(u) + 1);
}

// What error texts show: the URL with its password hidden, since they end up in logs.
std::string shown_text(const url::Url& u) {
  return url::href_without_password(u);
}

using Clock = std::chrono::steady_clock;

// Whether a call still makes progress: each stall window, from the call's start on,
// must bring kStallBytes. Spans the redirects of the call.
class StallWatch {
 public:
  // With no window, window_end_ is just the start time, and going() never reads it.
  explicit StallWatch(std::optional<std::chrono::milliseconds> window)
      : window_(window),
        window_end_(Clock::now() + window.value_or(std::chrono::milliseconds::zero())) {}

  // Header and body bytes count alike, so a slow but steady head also keeps the call alive.
  void received(std::size_t bytes) { in_window_ += bytes; }

  /// False once a window has ended with too little; libcurl asks this as it reports
  /// progress, which it also does about once a second while nothing arrives.
  bool going() {
    if (!window_) return true;
    if (stalled_) return false;
    const Clock::time_point now = Clock::now();
    if (now < window_end_) return true;
    // A window that ends short latches stalled_, so every later call returns false even if bytes
    // arrive afterwards.
    if (in_window_ < kStallBytes) {
      stalled_ = true;
      return false;
    }
    in_window_ = 0;
    // The next window runs from this check rather than from the old end, so a late check does not
    // shorten it.
    window_end_ = now + *window_;
    return true;
  }

  bool stalled() const { return stalled_; }

 private:
  const std::optional<std::chrono::milliseconds> window_;
  Clock::time_point window_end_;
  std::size_t in_window_ = 0;
  bool stalled_ = false;
};

// The state of one request-response exchange, shared with libcurl's callbacks.
struct Exchange {
  // Exchange holds only references; in fetch the URL, watch and callbacks outlive each exchange,
  // which lives for one turn of the loop.
  Exchange(const url::Url& url, bool keep_https, StallWatch& watch,
           const std::function<Next(const Head&)>& on_head,
           const std::function<bool(std::string_view)>& on_piece)
      : url(url), keep_https(keep_https), watch(watch), on_head(on_head), on_piece(on_piece) {}

  const url::Url& url;
  const bool keep_https;
  StallWatch& watch;
  const std::function<Next(const Head&)>& on_head;
  const std::function<bool(std::string_view)>& on_piece;
  Head head;
  // Set only when a final, non-redirect head has reached on_head; after that, header lines are
  // trailers and body data is accepted.
  bool head_done = false;
  // The caller's on_head asked to stop; fetch then returns the head as a success even though
  // libcurl reports an aborted write.
  bool stopped = false;
  std::optional<url::Url> redirect;
  std::optional<Error> error;
  // What a caller's callback threw; it leaves the call once libcurl is out of the way,
  // since it must not unwind through libcurl's frames.
  std::exception_ptr thrown;

  // Called at the blank line that ends a response head. Returns false to end the exchange.
  bool end_of_head() {
    // 1xx interim heads are skipped; header_line resets head when the next status line arrives.
    if (head.status >= 100 && head.status < 200) return true;  // interim; the real one follows
    const int s = head.status;
    // A redirect status without a usable Location, or with one that join cannot resolve, falls
    // through and reaches the caller as a final head.
    if (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) {
      if (const auto location = head.header("Location")) {
        if (auto next = url.join(*location)) {
          // The downgrade check applies only when the request set keep_https and the current URL
          // is https.
          const bool downgrade = keep_https && url.scheme() == "https" && next->scheme() != "https";
          if (!is_web_scheme(next->scheme()) || downgrade) {
            error = Error{ErrorKind::Redirect, shown_text(url)};
            return false;
          }
          redirect = std::move(*next);
          // Returning false aborts the transfer so the redirect's body is never read; fetch checks
          // redirect before libcurl's result code.
          return false;
        }
      }
    }
    head_done = true;
    if (on_head(head) == Next::Stop) {
      stopped = true;
      return false;
    }
    return true;
  }

  bool header_line(std::string_view line) {
    if (head_done) return true;  // trailers after the body
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      head = Head{};
      const std::size_t space = line.find(' ');
      if (space != line.npos) {
        // Example: "HTTP/1.1 404 Not Found" gives code "404", and the loop builds 4, then 40, then
        // 404.
        const std::string_view code = line.substr(space + 1, 3);
        head.status = 0;
        for (char c : code) head.status = c >= '0' && c <= '9' ? head.status * 10 + (c - '0') : 0;
      }
      return true;
    }
    if (line.empty()) return end_of_head();
    // A line starting with blank space continues the previous header; it is joined to that value
    // with one space.
    if ((line[0] == ' ' || line[0] == '\t') && !head.headers.empty()) {
      head.headers.back().value += " ";
      head.headers.back().value += trim(line);
      return true;
    }
    const std::size_t colon = line.find(':');
    // Lines without a colon are ignored rather than failing the exchange.
    if (colon == line.npos) return true;
    head.headers.push_back(
        Header{std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
    return true;
  }

  bool body_piece(std::string_view piece) {
    // Body data is accepted only after a final head reached the caller; otherwise the transfer is
    // aborted.
    if (!head_done) return false;
    if (!on_piece(piece)) {
      error = Error{ErrorKind::Body, shown_text(url)};
      return false;
    }
    return true;
  }

  // Returning anything other than n makes libcurl abort the transfer. Exceptions are caught here
  // so that none unwinds through libcurl.
  static std::size_t on_header_data(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t n = size * count;
    exchange.watch.received(n);
    try {
      return exchange.header_line(std::string_view(data, n)) ? n : 0;
    } catch (...) {
      exchange.thrown = std::current_exception();
      return 0;
    }
  }

  static std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t n = size * count;
    exchange.watch.received(n);
    try {
      return exchange.body_piece(std::string_view(data, n)) ? n : 0;
    } catch (...) {
      exchange.thrown = std::current_exception();
      return 0;
    }
  }

  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return aborts the transfer; fetch then reports it as timed out through
    // watch.stalled().
    return static_cast<Exchange*>(self)->watch.going() ? 0 : 1;
  }
};

// Each append takes the chain back from the List and hands back the new head, so the List always
// owns the whole chain. An empty header vector yields a null list, which libcurl takes as no
// custom headers.
List header_list(const std::vector<Header>& headers) {
  List list;
  const auto add = [&](const std::string& line) {
    list.reset(curl_slist_append(list.release(), line.c_str()));
  };
  for (const Header& h : headers) {
    // "Name;" is how libcurl is told to send a header with an empty value.
    add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  return list;
}

// The URL in the error always has its password hidden.
base::Unexpected<Error> fail(ErrorKind kind, const url::Url& u, bool timed_out = false) {
  return base::unexpected(Error{kind, shown_text(u), timed_out});
}

}  // namespace

std::string Error::message() const {
  std::string text;
  switch (kind) {
    case ErrorKind::Builder:
      text = "builder error";
      break;
    case ErrorKind::Request:
      text = "error sending request";
      break;
    case ErrorKind::Redirect:
      text = "error following redirect";
      break;
    case ErrorKind::Body:
      text = "request or response body error";
      break;
    case ErrorKind::Decode:
      text = "error decoding response body";
      break;
  }
  if (!url.empty()) text += " for url (" + url + ")";
  return text;
}

Error decode_error(const url::Url& u) {
  return Error{ErrorKind::Decode, shown_text(u)};
}

std::optional<std::string_view> Head::header(std::string_view name) const {
  for (const Header& h : headers) {
    // Names match case-insensitively; with repeated headers, the first one's value is returned.
    if (base::equals_ignoring_ascii_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

base::Expected<Head, Error> fetch(const Request& request,
                                  const std::function<Next(const Head&)>& on_head,
                                  const std::function<bool(std::string_view)>& on_piece) {
  // Checks that need no network fail with Builder: a non-web scheme, a bad header name or value, a
  // user agent with CR, LF or NUL, or no easy handle.
  if (!is_web_scheme(request.url.scheme())) return fail(ErrorKind::Builder, request.url);
  for (const Header& h : request.headers) {
    if (!is_token(h.name) || !is_field_value(h.value)) {
      return fail(ErrorKind::Builder, request.url);
    }
  }
  if (!is_field_value(request.user_agent)) return fail(ErrorKind::Builder, request.url);
  Easy easy(curl_easy_init());
  if (!easy) return fail(ErrorKind::Builder, request.url);

  std::optional<Clock::time_point> deadline;
  // One deadline from the start covers the whole redirect chain; each turn gets only the time
  // still left.
  if (request.timeout) deadline = Clock::now() + *request.timeout;
  const char* trust_store = std::getenv("SSL_CERT_FILE");

  url::Url current = request.url;
  std::vector<Header> headers = request.headers;
  // Credentials come once from the original URL and go out as Basic auth on every turn until a
  // redirect leaves the origin. Userinfo in a redirect target is stripped and not used.
  const std::string user = url::percent_decode(request.url.username());
  const std::string password = url::percent_decode(request.url.password());
  bool credentials = has_userinfo(request.url);
  StallWatch watch(request.stall_window);

  for (int redirects = 0;;) {
    CURL* c = easy.get();
    // The reset clears every option of the previous turn, so each turn sets all of them again from
    // scratch.
    curl_easy_reset(c);
    Exchange exchange(current, request.keep_https, watch, on_head, on_piece);
    // libcurl keeps a pointer to this list instead of copying it, so it must live until
    // curl_easy_perform returns.
    const List list = header_list(headers);
    const std::string target = target_text(current);
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are left to Exchange, so that scheme, downgrade, count and origin checks apply to
    // each hop.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Signals can't serve the deadline in a threaded program.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Headers from a proxy's CONNECT response stay out of header_line, which sees only the
    // server's head.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Exchange::on_header_data);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::on_body_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
    if (request.stall_window) {
      // Connecting (TCP, then TLS) brings nothing to count: it has one window.
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(request.stall_window->count()));
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Exchange::on_progress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &exchange);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    if (!request.user_agent.empty()) {
      curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    }
    if (credentials) {
      curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    // An empty proxy string turns off any proxy, including one set in the environment.
    if (request.direct) curl_easy_setopt(c, CURLOPT_PROXY, "");
    // A non-empty SSL_CERT_FILE becomes the only CA source; CAPATH is cleared so no directory is
    // searched as well.
    if (trust_store && *trust_store) {
      curl_easy_setopt(c, CURLOPT_CAINFO, trust_store);
      curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      // The deadline can pass between turns; that fails as a timed-out Request error without
      // contacting the next host.
      if (left <= 0) return fail(ErrorKind::Request, current, true);
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }

    const CURLcode code = curl_easy_perform(c);
    // A callback's exception takes precedence over every other outcome of the turn.
    if (exchange.thrown) std::rethrow_exception(exchange.thrown);
    if (exchange.error) return base::unexpected(std::move(*exchange.error));
    if (exchange.redirect) {
      if (++redirects > kMaxRedirects) return fail(ErrorKind::Redirect, current);
      // Leaving the origin drops credentials and sensitive headers for the rest of the chain, even
      // if a later hop returns to the first origin.
      if (!url::same_origin(current, *exchange.redirect)) {
        credentials = false;
        std::erase_if(headers, [](const Header& h) { return is_sensitive(h.name); });
      }
      current = std::move(*exchange.redirect);
      continue;
    }
    if (exchange.stopped || (code == CURLE_OK && exchange.head_done)) {
      return std::move(exchange.head);
    }
    // head_done tells a failure during the body from one before the head. timed_out covers
    // libcurl's own timeout and a stall.
    return fail(exchange.head_done ? ErrorKind::Body : ErrorKind::Request, current,
                code == CURLE_OPERATION_TIMEDOUT || watch.stalled());
  }
}

}  // namespace http
