// Page requests: a page script calls the framework's invoke function with a
// command name and arguments; the request reaches the app's InvokeHandler on the
// UI thread once the invoke key and the access control have admitted it.
//
// The road of one page message (its format: backend.hpp), on the UI thread:
//  1. A message that is too long, not JSON, nested more than 128 levels deep or
//     without a string "key" is refused: "invalid IPC message: {}".
//  2. A wrong invoke key: dropped unanswered. Standard error gets a line for the
//     first of a burst and then at most one a second, with the number dropped
//     since (the key itself is never written anywhere).
//  3. A message without a string "cmd", or without "payload" or "bytes" (an
//     array of numbers from 0 to 255), is refused as in 1.
//  4. The access control, with the calling web view's address read now and its
//     window label: a refusal answers not_allowed_by_acl().
//  5. Commands named "weft:..." are the framework's own (the drag region's); it
//     answers them itself and never hands them to the app.
//  6. The InvokeHandler; false answers not_found().
// Every message but one with a wrong key is answered exactly once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "weft/window.hpp"

namespace weft {

/// The JSON arguments, or raw bytes when the page sent a binary payload.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

/// Answers one request, once: later answers are ignored. A task may answer from
/// a worker; the answer reaches the page through the UI thread. A responder
/// dropped without an answer rejects the request with "the request was dropped
/// without an answer", so no page waits forever. A moved-from responder counts
/// as answered.
class Responder {
 public:
  struct Channel {
    virtual ~Channel() = default;
    /// Delivers the answer to the page; `ok` resolves, else rejects.
    virtual void deliver(bool ok, nlohmann::json value) = 0;
  };
  explicit Responder(std::shared_ptr<Channel> channel);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  ~Responder();

  void resolve(nlohmann::json value);
  void reject(nlohmann::json value);
  /// True once answered.
  bool answered() const;

 private:
  std::shared_ptr<Channel> channel_;
};

/// One page request. Move-only: the handler, or the task it starts, owns it.
class InvokeRequest {
 public:
  InvokeRequest(std::string command, InvokeBody body, Window webview, Responder responder);
  InvokeRequest(InvokeRequest&&) noexcept = default;
  InvokeRequest& operator=(InvokeRequest&&) noexcept = default;

  const std::string& command() const { return command_; }
  const InvokeBody& body() const { return body_; }
  /// The calling web view's window.
  const Window& webview() const { return webview_; }
  Responder& responder() { return responder_; }

 private:
  std::string command_;
  InvokeBody body_;
  Window webview_;
  Responder responder_;
};

/// The named string argument, or "invalid args `{key}` for command `{command}`:
/// {cause}" where cause is one of:
///  - "command {} expected a value for key {} but the IPC call used a bytes payload"
///  - "command {} missing required key {}" (not an object, or no such member)
///  - "invalid type: {found}, expected a string", where found names the value:
///    "null", "boolean `true`", "integer `5`", "floating point `1.5`" (shortest
///    digits, never an exponent, always a decimal point), "sequence" or "map"
base::Result<std::string> command_arg_string(const InvokeRequest& request, std::string_view key);

/// The refusals the framework answers by itself.
std::string not_allowed_by_acl(std::string_view command);  // "Command {} not allowed by ACL"
std::string not_found(std::string_view command);           // "Command {} not found"

}  // namespace weft
