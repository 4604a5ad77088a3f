// The basic URL parser. Each state below carries the Standard's name for it; the
// comments on the branches say which of that state's steps they take.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "host.hpp"
#include "percent.hpp"
#include "scheme.hpp"
#include "unicode.hpp"
#include "url/url.hpp"

namespace url {

namespace {

constexpr char32_t kEof = 0xFFFFFFFF;

// The URL record the state machine fills in; Url is its serialization.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}

bool is_windows_drive_letter(std::u32string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::u32string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char32_t third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::u32string_view segment) {
  return segment == U"." || base::equals_ignoring_ascii_case(segment, U"%2e");
}

bool is_double_dot_segment(std::u32string_view segment) {
  return segment == U".." || base::equals_ignoring_ascii_case(segment, U".%2e") ||
         base::equals_ignoring_ascii_case(segment, U"%2e.") ||
         base::equals_ignoring_ascii_case(segment, U"%2e%2e");
}

// Leading and trailing C0 controls and spaces go, then every tab and newline.
// In place: an address can be megabytes long, and each copy of it in code
// points is four times its size.
std::u32string preprocess(std::u32string input) {
  std::size_t end = input.size();
  while (end > 0 && input[end - 1] <= 0x20) --end;
  input.resize(end);
  std::size_t begin = 0;
  while (begin < end && input[begin] <= 0x20) ++begin;
  input.erase(0, begin);
  std::erase_if(input, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });
  return input;
}

Record record_of(const Url& url) {
  Record record;
  record.scheme = std::string(url.scheme());
  record.username = std::string(url.username());
  record.password = std::string(url.password());
  record.host = url.host();
  record.port = url.port();
  const std::string_view path = url.path();
  if (url.has_opaque_path()) {
    record.opaque_path = std::string(path);
  } else if (!path.empty()) {
    // A serialized path is "/" before each segment; segments never hold "/".
    std::size_t start = 1;
    while (true) {
      const std::size_t slash = path.find('/', start);
      if (slash == std::string_view::npos) {
        record.path.emplace_back(path.substr(start));
        break;
      }
      record.path.emplace_back(path.substr(start, slash - start));
      start = slash + 1;
    }
  }
  if (url.query()) record.query = std::string(*url.query());
  return record;
}

}  // namespace

class Parser {
 public:
  Parser(std::u32string input, const Url* base) : input_(std::move(input)) {
    if (base) base_ = record_of(*base);
  }

  base::Expected<Url, ParseError> run();

 private:
  char32_t c() const { return pointer_ < input_.size() ? input_[pointer_] : kEof; }
  char32_t at(std::size_t i) const { return i < input_.size() ? input_[i] : kEof; }
  bool special() const { return detail::is_special_scheme(url_.scheme); }
  bool base_is_file() const { return base_ && base_->scheme == "file"; }

  // Removes the last path segment, except a file URL's lone drive letter.
  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path[0])) {
      return;
    }
    if (!url_.path.empty()) url_.path.pop_back();
  }

  // One step of the state machine; nullopt to go on, else the failure.
  std::optional<ParseError> step();

  Url serialize() const;

  std::u32string input_;
  std::optional<Record> base_;
  Record url_;
  State state_ = State::SchemeStart;
  std::u32string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Steps move the pointer back by one to have the next state read the same
  // code point again; it then wraps below zero and the increment brings it back.
  std::size_t pointer_ = 0;
};

base::Expected<Url, ParseError> Parser::run() {
  for (;; ++pointer_) {
    if (const std::optional<ParseError> error = step()) return base::unexpected(*error);
    if (pointer_ != static_cast<std::size_t>(-1) && pointer_ >= input_.size()) break;
  }
  Url url = serialize();
  if (url.href_.size() > std::numeric_limits<std::uint32_t>::max()) {
    return base::unexpected(ParseError::Overflow);
  }
  return url;
}

std::optional<ParseError> Parser::step() {
  const char32_t c = this->c();
  switch (state_) {
    case State::SchemeStart:
      // An ASCII letter starts a scheme; anything else means there is none.
      if (is_ascii_alpha(c)) {
        buffer_ += base::ascii_lower(c);
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        --pointer_;
      }
      return std::nullopt;

    case State::Scheme:
      // Scheme characters are collected lower-cased until the ":".
      if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += base::ascii_lower(c);
      } else if (c == ':') {
        // The scheme is complete; what follows depends on its kind.
        url_.scheme = detail::encode_utf8(buffer_);
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::File;
        } else if (special() && base_ && base_->scheme == url_.scheme) {
          state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (at(pointer_ + 1) == '/') {
          state_ = State::PathOrAuthority;
          ++pointer_;
        } else {
          url_.opaque_path = std::string();
          state_ = State::OpaquePath;
        }
      } else {
        // Not a scheme after all: start over, reading the input as relative.
        buffer_.clear();
        state_ = State::NoScheme;
        pointer_ = static_cast<std::size_t>(-1);
      }
      return std::nullopt;

    case State::NoScheme:
      if (!base_) return ParseError::RelativeUrlWithoutBase;
      if (base_->opaque_path && c != '#') return ParseError::RelativeUrlWithCannotBeABaseBase;
      if (base_->opaque_path) {
        // Only a fragment can be put onto a base with an opaque path.
        url_.scheme = base_->scheme;
        url_.opaque_path = base_->opaque_path;
        url_.query = base_->query;
        url_.fragment = std::string();
        state_ = State::Fragment;
      } else if (base_->scheme != "file") {
        state_ = State::Relative;
        --pointer_;
      } else {
        state_ = State::File;
        --pointer_;
      }
      return std::nullopt;

    case State::SpecialRelativeOrAuthority:
      // "//" after a special scheme equal to the base's starts an authority.
      if (c == '/' && at(pointer_ + 1) == '/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::Relative;
        --pointer_;
      }
      return std::nullopt;

    case State::PathOrAuthority:
      // "scheme:/" followed by a second "/" has an authority, else it is a path.
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --pointer_;
      }
      return std::nullopt;

    case State::Relative:
      // The base gives the scheme; the input gives as much of the rest as it has.
      url_.scheme = base_->scheme;
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::RelativeSlash;
      } else {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          url_.query.reset();
          shorten_path();
          state_ = State::Path;
          --pointer_;
        }
      }
      return std::nullopt;

    case State::RelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::Authority;
      } else {
        // A path absolute to the base's authority.
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        state_ = State::Path;
        --pointer_;
      }
      return std::nullopt;

    case State::SpecialAuthoritySlashes:
      // The expected "//"; when missing, the authority starts here all the same.
      if (c == '/' && at(pointer_ + 1) == '/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        --pointer_;
      }
      return std::nullopt;

    case State::SpecialAuthorityIgnoreSlashes:
      // Any number of further slashes and backslashes are skipped.
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --pointer_;
      }
      return std::nullopt;

    case State::Authority:
      if (c == '@') {
        // What came so far is userinfo; an earlier "@" belonged to it.
        if (at_sign_seen_) buffer_.insert(0, U"%40");
        at_sign_seen_ = true;
        for (const char32_t code_point : buffer_) {
          if (code_point == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          detail::append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                                         code_point, EncodeSet::Userinfo);
        }
        buffer_.clear();
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // The authority ends: go back to its start and read it as a host.
        if (at_sign_seen_ && buffer_.empty()) return ParseError::EmptyHost;
        pointer_ -= buffer_.size() + 1;
        buffer_.clear();
        state_ = State::Host;
      } else {
        buffer_ += c;
      }
      return std::nullopt;

    case State::Host:
      if (c == ':' && !inside_brackets_) {
        // A port follows the host.
        if (buffer_.empty()) return ParseError::EmptyHost;
        auto host = detail::parse_host(buffer_, !special());
        if (!host) return host.error();
        url_.host = std::move(*host);
        buffer_.clear();
        state_ = State::Port;
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // The host ends without a port.
        --pointer_;
        if (special() && buffer_.empty()) return ParseError::EmptyHost;
        auto host = detail::parse_host(buffer_, !special());
        if (!host) return host.error();
        url_.host = std::move(*host);
        buffer_.clear();
        state_ = State::PathStart;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += c;
      }
      return std::nullopt;

    case State::Port:
      // Digits only, up to the end of the authority.
      if (is_ascii_digit(c)) {
        buffer_ += c;
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // The port ends; the scheme's default port is not stored.
        if (!buffer_.empty()) {
          std::uint32_t port = 0;
          for (const char32_t digit : buffer_) {
            port = port * 10 + (digit - '0');
            if (port > 65535) return ParseError::InvalidPort;
          }
          const std::optional<std::uint16_t> fallback = detail::default_port(url_.scheme);
          if (fallback && *fallback == port) {
            url_.port.reset();
          } else {
            url_.port = static_cast<std::uint16_t>(port);
          }
          buffer_.clear();
        }
        state_ = State::PathStart;
        --pointer_;
      } else {
        return ParseError::InvalidPort;
      }
      return std::nullopt;

    case State::File:
      // A file URL always has a host, empty unless one is given or inherited.
      url_.scheme = "file";
      url_.host = Host{EmptyHost{}};
      if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
      } else if (base_is_file()) {
        // A relative file reference keeps the base's host, path and query as
        // far as the input does not replace them.
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          url_.query.reset();
          if (!starts_with_windows_drive_letter(std::u32string_view(input_).substr(pointer_))) {
            shorten_path();
          } else {
            url_.path.clear();
          }
          state_ = State::Path;
          --pointer_;
        }
      } else {
        state_ = State::Path;
        --pointer_;
      }
      return std::nullopt;

    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::FileHost;
      } else {
        // "/path" on a file base keeps the base's host and its drive letter.
        if (base_is_file()) {
          url_.host = base_->host;
          if (!starts_with_windows_drive_letter(std::u32string_view(input_).substr(pointer_)) &&
              !base_->path.empty() && is_normalized_windows_drive_letter(base_->path[0])) {
            url_.path.push_back(base_->path[0]);
          }
        }
        state_ = State::Path;
        --pointer_;
      }
      return std::nullopt;

    case State::FileHost:
      // "file://host/": the host runs to the next separator.
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
          // "file://C:/" names a drive, not a host: the buffer goes on into the
          // path state as its first segment.
          state_ = State::Path;
        } else if (buffer_.empty()) {
          url_.host = Host{EmptyHost{}};
          state_ = State::PathStart;
        } else {
          auto host = detail::parse_host(buffer_, !special());
          if (!host) return host.error();
          const auto* domain = std::get_if<Domain>(&*host);
          if (domain && domain->text == "localhost") {
            url_.host = Host{EmptyHost{}};
          } else {
            url_.host = std::move(*host);
          }
          buffer_.clear();
          state_ = State::PathStart;
        }
      } else {
        buffer_ += c;
      }
      return std::nullopt;

    case State::PathStart:
      // A special URL always has a path and reads a backslash as "/"; others may
      // go straight on to a query or fragment, or end with an empty path.
      if (special()) {
        state_ = State::Path;
        if (c != '/' && c != '\\') --pointer_;
      } else if (c == '?') {
        url_.query = std::string();
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment = std::string();
        state_ = State::Fragment;
      } else if (c != kEof) {
        state_ = State::Path;
        if (c != '/') --pointer_;
      }
      return std::nullopt;

    case State::Path:
      if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
        // A segment ends: resolve "." and "..", else append it.
        const bool slash = c == '/' || (special() && c == '\\');
        if (is_double_dot_segment(buffer_)) {
          shorten_path();
          if (!slash) url_.path.emplace_back();
        } else if (is_single_dot_segment(buffer_) && !slash) {
          url_.path.emplace_back();
        } else if (!is_single_dot_segment(buffer_)) {
          if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
          }
          std::string segment;
          for (const char32_t code_point : buffer_) {
            segment += static_cast<char>(code_point);
          }
          url_.path.push_back(std::move(segment));
        }
        buffer_.clear();
        if (c == '?') {
          url_.query = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::Fragment;
        }
      } else {
        // The buffer holds the segment already percent-encoded, byte by byte.
        std::string encoded;
        detail::append_percent_encoded(encoded, c, EncodeSet::Path);
        for (const char byte : encoded) buffer_ += static_cast<unsigned char>(byte);
      }
      return std::nullopt;

    case State::OpaquePath:
      // The path of "mailto:x" and its kind is kept as written, up to "?" or "#".
      if (c == '?') {
        url_.query = std::string();
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment = std::string();
        state_ = State::Fragment;
      } else if (c == ' ') {
        // A space right before the query or fragment is encoded so that it is
        // not lost as trailing space when those are removed.
        const char32_t next = at(pointer_ + 1);
        *url_.opaque_path += (next == '?' || next == '#') ? "%20" : " ";
      } else if (c != kEof) {
        // A run of printable ASCII up to "?", "#" or a space is kept as it is,
        // in one go: an address of megabytes costs no more than a copy.
        std::size_t end = pointer_;
        while (end < input_.size() && input_[end] > ' ' && input_[end] < 0x7F &&
               input_[end] != '?' && input_[end] != '#') {
          ++end;
        }
        if (end == pointer_) {
          detail::append_percent_encoded(*url_.opaque_path, c, EncodeSet::C0Control);
        } else {
          if (url_.opaque_path->empty()) url_.opaque_path->reserve(input_.size() - pointer_);
          url_.opaque_path->append(input_.begin() + pointer_, input_.begin() + end);
          pointer_ = end - 1;
        }
      }
      return std::nullopt;

    case State::Query:
      // UTF-8 is the only encoding, so each code point is encoded as it comes.
      if (c == '#') {
        url_.fragment = std::string();
        state_ = State::Fragment;
      } else if (c != kEof) {
        detail::append_percent_encoded(*url_.query, c,
                                       special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      }
      return std::nullopt;

    case State::Fragment:
      // Everything up to the end belongs to the fragment.
      if (c != kEof) detail::append_percent_encoded(*url_.fragment, c, EncodeSet::Fragment);
      return std::nullopt;
  }
  return std::nullopt;
}

Url Parser::serialize() const {
  Url out;
  std::string& href = out.href_;
  href = url_.scheme;
  out.scheme_end_ = href.size();
  href += ':';
  out.username_begin_ = out.username_end_ = href.size();
  out.password_begin_ = out.password_end_ = href.size();
  if (url_.host) {
    href += "//";
    out.username_begin_ = out.username_end_ = href.size();
    out.password_begin_ = out.password_end_ = href.size();
    if (!url_.username.empty() || !url_.password.empty()) {
      href += url_.username;
      out.username_end_ = href.size();
      out.password_begin_ = out.password_end_ = href.size();
      if (!url_.password.empty()) {
        href += ':';
        out.password_begin_ = href.size();
        href += url_.password;
        out.password_end_ = href.size();
      }
      href += '@';
    }
    href += serialize_host(*url_.host);
    if (url_.port) href += ':' + std::to_string(*url_.port);
  }
  if (url_.opaque_path) {
    out.path_begin_ = href.size();
    href += *url_.opaque_path;
  } else {
    // Without a host, a path starting with an empty segment would read back as
    // an authority: "/." keeps it a path.
    if (!url_.host && url_.path.size() > 1 && url_.path[0].empty()) href += "/.";
    out.path_begin_ = href.size();
    for (const std::string& segment : url_.path) {
      href += '/';
      href += segment;
    }
  }
  out.path_end_ = href.size();
  if (url_.query) {
    href += '?';
    out.query_begin_ = href.size();
    href += *url_.query;
  }
  if (url_.fragment) {
    href += '#';
    out.fragment_begin_ = href.size();
    href += *url_.fragment;
  }
  out.host_ = url_.host;
  out.port_ = url_.port;
  out.opaque_path_ = url_.opaque_path.has_value();
  return out;
}

base::Expected<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return base::unexpected(ParseError::Overflow);
  }
  return Parser(preprocess(detail::decode_utf8(input)), base).run();
}

}  // namespace url
