/*
 * Answers page requests and reports the ones that fail. Responder holds the channel a request is
 * answered on, and resolve and reject move it out, so only the first answer is delivered.
 * Destroying or overwriting an unanswered Responder rejects it with a fixed text. WrongKeyReport
 * throttles the lines for messages dropped for their key, and free functions build the error texts
 * and the invoke key.
 */
#include "weft/ipc.hpp"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "base/hex.hpp"
#include "core.hpp"
#include "weft/process.hpp"

namespace weft {

namespace {

// How serde names a value of the wrong type, which pages' error handling may
// already match on.
std::string found_description(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  // For example true gives boolean `true`, 5 gives integer `5`, "a" gives string "a" with its
  // quotes, and an object gives map.
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float: {
      // Shortest round-trip digits, never an exponent, always a decimal point.
      char digits[400];
      const double number = value.get<double>();
      auto [end, ec] =
          std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed);
      std::string text(digits, ec == std::errc() ? end : digits);
      // Fixed format prints 2.0 as "2", so ".0" is added to give floating point `2.0`.
      if (text.find('.') == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Type::string:
      return "string " + value.dump();
    case Type::array:
    case Type::binary:
      return "sequence";
    default:
      return "map";
  }
}

// A burst of dropped messages gets one line a second at most.
constexpr std::chrono::seconds kWrongKeyQuiet{1};

}  // namespace

// Only the first drop of a burst writes a line naming the window; later drops only raise the count
// until the burst is closed.
void WrongKeyReport::dropped(std::string_view label) {
  if (burst_) {
    ++burst_->unreported;
    return;
  }
  // The key itself is never written anywhere.
  std::fprintf(stderr, "weft: dropped a page message with a wrong invoke key from window %.*s\n",
               static_cast<int>(label.size()), label.data());
  burst_ = std::make_shared<Burst>();
  close_burst_later();
}

// Runs a second after the burst opens. With no new drops the burst ends, so the next drop is
// logged at once; otherwise the count is written and the check is queued again. For example, five
// drops in the first second give one line, then "dropped 4 more", and a quiet second closes the
// burst.
void WrongKeyReport::close_burst_later() {
  // The report goes with its app, and the burst with it: a late job finds none.
  backend_.post_after(kWrongKeyQuiet, [this, burst = std::weak_ptr<Burst>(burst_)] {
    const auto current = burst.lock();
    if (!current) return;
    if (current->unreported == 0) {
      burst_.reset();
      return;
    }
    std::fprintf(stderr, "weft: dropped %llu more page messages with a wrong invoke key\n",
                 static_cast<unsigned long long>(current->unreported));
    current->unreported = 0;
    close_burst_later();
  });
}

Responder::Responder(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

Responder::Responder(Responder&& other) noexcept : channel_(std::move(other.channel_)) {}

// A request this Responder had not answered is rejected before it takes the other's channel.
Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (channel_) channel_->deliver(false, "the request was dropped without an answer");
    channel_ = std::move(other.channel_);
  }
  return *this;
}

Responder::~Responder() {
  if (channel_) channel_->deliver(false, "the request was dropped without an answer");
}

void Responder::resolve(nlohmann::json value) {
  if (auto channel = std::move(channel_)) channel->deliver(true, std::move(value));
}

void Responder::reject(nlohmann::json value) {
  if (auto channel = std::move(channel_)) channel->deliver(false, std::move(value));
}

// Also true for a Responder whose channel was moved away.
bool Responder::answered() const {
  return !channel_;
}

InvokeRequest::InvokeRequest(std::string command, InvokeBody body, Window webview,
                             Responder responder)
    : command_(std::move(command)),
      body_(std::move(body)),
      webview_(std::move(webview)),
      responder_(std::move(responder)) {}

// For example, args {"path":3} for command open give "invalid args `path` for command `open`:
// invalid type: integer `3`, expected a string".
base::Result<std::string> command_arg_string(const InvokeRequest& request, std::string_view key) {
  const std::string& command = request.command();
  const std::string key_text(key);
  auto refuse = [&](const std::string& cause) -> base::Result<std::string> {
    return base::unexpected("invalid args `" + key_text + "` for command `" + command +
                            "`: " + cause);
  };
  const auto* arguments = std::get_if<nlohmann::json>(&request.body());
  if (arguments == nullptr) {
    return refuse("command " + command + " expected a value for key " + key_text +
                  " but the IPC call used a bytes payload");
  }
  if (!arguments->is_object() || !arguments->contains(key_text)) {
    return refuse("command " + command + " missing required key " + key_text);
  }
  const auto& value = (*arguments)[key_text];
  if (!value.is_string()) {
    return refuse("invalid type: " + found_description(value) + ", expected a string");
  }
  return value.get<std::string>();
}

std::string not_allowed_by_acl(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

// getrandom may fill fewer bytes than asked or be interrupted, so it loops until all 32 are
// filled; other errors abandon the key.
base::Result<std::string> make_invoke_key() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::unexpected("couldn't make the invoke key: " + os_error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string key;
  base::append_hex(key, bytes);
  return key;
}

}  // namespace weft
