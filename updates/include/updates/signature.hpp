// The installer's signature check: a minisign signature by the configured key over
// the whole installer, whose trusted comment names the version the endpoint
// announced. The installer can be checked whole, or as it arrives when the
// signature is known before it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace halvorine::updates {

/// Checks that `signature` (Base64 of a minisign signature file) was made by
/// `pubkey` (Base64 of a minisign public-key file) for `installer`, and that the
/// first "version:" field of its tab-separated trusted comment names `version`
/// (compared as semantic versions, leading "v" characters removed, else byte for
/// byte). A comment without that field is refused only when
/// `require_signed_version`.
///
/// Errors: the Base64 decoder's message; "The signature {} could not be decoded,
/// ..." for Base64 that is not UTF-8 text; the minisign verifier's message; the two
/// signed-version messages.
base::Result<void> verify_signature(std::span<const std::uint8_t> installer,
                                    std::string_view signature, std::string_view pubkey,
                                    std::string_view version, bool require_signed_version);

/// verify_signature() for an installer that arrives piece by piece. A pre-hashed
/// signature needs only the installer's hash, which add() builds as the pieces come;
/// a legacy one is checked over the whole installer by finish().
class SignatureCheck {
 public:
  /// Decodes the key and the signature now; a failure to decode is kept and is
  /// finish()'s verdict, as it would be verify_signature()'s.
  SignatureCheck(std::string_view signature, std::string_view pubkey, std::string version,
                 bool require_signed_version);
  ~SignatureCheck();
  SignatureCheck(SignatureCheck&&) noexcept;
  SignatureCheck& operator=(SignatureCheck&&) noexcept;

  /// True when add() does any work, so that it is worth handing the pieces over.
  bool hashes_pieces() const;
  /// Hands over the next piece of the installer. It may run on another thread than the
  /// other calls, as long as no two calls overlap.
  void add(std::span<const std::uint8_t> piece);
  /// verify_signature()'s verdict on `installer`, which must be the pieces handed to
  /// add(), in order. Call once.
  base::Result<void> finish(std::span<const std::uint8_t> installer);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvorine::updates
