/*
 * Keeps the state of the latest browser sign-in and the hand-back that matched it. start draws 32
 * bytes from getrandom, stores their hex as pending and clears the stored result. accept compares
 * a returned state with pending and stores the code and state when they match. take_result hands
 * the stored result out and empties the slot.
 */
#include "sign_in/sign_in.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "base/hex.hpp"
#include "base/secret.hpp"
#include "weft/fault.hpp"
#include "weft/process.hpp"

namespace halvorine {

namespace {

constexpr std::size_t kStateBytes = 32;

// The kernel's random source; it blocks only until it is seeded at boot.
std::array<std::uint8_t, kStateBytes> random_state_bytes() {
  std::array<std::uint8_t, kStateBytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked, so the loop asks again for the rest; an
    // interrupted call is retried, and any other error is a fault.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      weft::fault("no random bytes for a sign-in: " + weft::os_error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace

std::string SignIn::start() {
  const std::array<std::uint8_t, kStateBytes> bytes = random_state_bytes();
  std::string state;
  state.reserve(2 * kStateBytes);
  // 32 bytes give 64 hex digits, within the 32 to 128 characters that check_link_state accepts.
  base::append_hex(state, bytes);
  {
    std::lock_guard lock(pending_mutex_);
    pending_ = state;
  }
  {
    std::lock_guard lock(result_mutex_);
    result_.reset();
  }
  return state;
}

std::optional<std::string> SignIn::pending_state() const {
  std::lock_guard lock(pending_mutex_);
  return pending_;
}

bool SignIn::accept(std::string code, std::string state) {
  // The pending state is copied out under its own lock, which is released before the result lock
  // is taken.
  const std::optional<std::string> pending = pending_state();
  // The state is the sign-in's secret; its length is not (always 64 digits).
  if (!pending || !base::equal_in_constant_time(*pending, state)) return false;
  std::lock_guard lock(result_mutex_);
  result_ = SignInResult{std::move(code), std::move(state)};
  return true;
}

std::optional<SignInResult> SignIn::take_result() {
  std::lock_guard lock(result_mutex_);
  // Leaves the slot empty, so a second call returns nothing until another accept.
  return std::exchange(result_, std::nullopt);
}

nlohmann::json serialize_sign_in_result(const SignInResult& result) {
  nlohmann::json object = nlohmann::json::object();
  object["code"] = result.code;
  object["state"] = result.state;
  return object;
}

}  // namespace halvorine
