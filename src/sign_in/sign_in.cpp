#include "sign_in/sign_in.hpp"

namespace halvorine {

std::string start_sign_in(SignIn& slots) {
  (void)slots;
  return {};
}

std::optional<std::string> pending_sign_in_state(const SignIn& slots) {
  (void)slots;
  return std::nullopt;
}

bool accept_sign_in(SignIn& slots, std::string code, std::string state) {
  (void)slots;
  (void)code;
  (void)state;
  return false;
}

std::optional<SignInResult> take_sign_in_result(SignIn& slots) {
  (void)slots;
  return std::nullopt;
}

nlohmann::ordered_json serialize_sign_in_result(const SignInResult& result) {
  (void)result;
  return nullptr;
}

void append_hex(std::span<const std::uint8_t> bytes, std::string& out) {
  (void)bytes;
  (void)out;
}

}  // namespace halvorine
