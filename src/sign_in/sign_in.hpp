// The browser sign-in's slots: the state of the sign-in started last and the
// hand-back the browser returned. Nothing of them is ever logged or written.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace halvorine {

struct SignInResult {
  std::string code;
  std::string state;
};

/// Two slots, each behind a mutex of its own; no method holds both at once. Every
/// method may be called from any thread.
class SignIn {
 public:
  /// Makes a fresh state (32 random bytes as 64 lowercase hex digits), keeps it as
  /// pending, then clears any waiting result. Returns the state.
  std::string start();
  std::optional<std::string> pending_state() const;
  /// Accepts the hand-back when `state` equals the pending state: stores the
  /// result, replacing an earlier one. Pending stays until the next start, so a
  /// repeated hand-back of the same sign-in is accepted too. False otherwise,
  /// changing nothing.
  bool accept(std::string code, std::string state);
  std::optional<SignInResult> take_result();

 private:
  mutable std::mutex pending_mutex_;
  std::optional<std::string> pending_;
  mutable std::mutex result_mutex_;
  std::optional<SignInResult> result_;
};
/// {"code": ..., "state": ...}, in this order: JSON objects write their keys sorted.
nlohmann::json serialize_sign_in_result(const SignInResult& result);

}  // namespace halvorine
