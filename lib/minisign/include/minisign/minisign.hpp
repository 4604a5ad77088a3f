// Verification of minisign signatures: the public-key file, the signature file and the
// checks that make a signature hold for some data.
//
// A public-key file is two lines: "untrusted comment: ..." and the Base64 of the
// algorithm "Ed", the 8-byte key id and the 32-byte Ed25519 key. A signature file is four:
// "untrusted comment: ...", the Base64 of the algorithm, the key id and the 64-byte
// signature of the data, "trusted comment: " with the comment, and the Base64 of the
// 64-byte global signature over the data's signature followed by the comment. Lines may
// end in "\n" or "\r\n"; empty lines may follow the last one.
//
// The data can be checked whole (verify) or as it arrives, piece by piece (Verifier); both
// give the same verdict.
//
// Error texts, exactly:
// - "Invalid encoding in minisign data": a file that isn't laid out as above (missing
//   lines or comment prefixes, Base64 that doesn't decode, wrong sizes, other lines after).
// - "This signature algorithm is not supported by this implementation": a signature whose
//   algorithm is neither "ED" (the data pre-hashed with BLAKE2b-512) nor "Ed" (the data
//   itself, the legacy form).
// - "Unexpected signature algorithm": a public key whose algorithm isn't "Ed".
// - "The signature was created with a different key than the one provided": the key ids
//   differ.
// - "The signature verification failed": the signature of the data or the global
//   signature doesn't hold.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace minisign {

/// A decoded public-key file.
class PublicKey {
 public:
  static base::Result<PublicKey> decode(std::string_view file_text);

 private:
  friend class Verifier;
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> key_{};
};

/// A decoded signature file. Nothing in it is to be trusted before verify() accepts it.
class Signature {
 public:
  static base::Result<Signature> decode(std::string_view file_text);

 private:
  friend class Verifier;
  bool prehashed_ = false;
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 64> signature_{};
  std::string trusted_comment_;
  std::array<std::uint8_t, 64> global_signature_{};
};

/// verify() for data that arrives piece by piece. The pre-hashed form signs the data's
/// BLAKE2b-512 hash, which is built from the pieces as they are handed over, so that
/// little is left to do once the last one has come; the legacy form signs the data
/// itself, and its check runs over the whole data at the end.
class Verifier {
 public:
  Verifier(const PublicKey& key, const Signature& signature);
  ~Verifier();
  Verifier(Verifier&&) noexcept;
  Verifier& operator=(Verifier&&) noexcept;

  /// True for the pre-hashed form: only then does add() do any work, and only then does
  /// finish() need nothing but the pieces.
  bool hashes_pieces() const { return signature_.prehashed_; }

  /// Hands over the next piece of the data.
  void add(std::string_view piece);

  /// The verdict that verify(key, signature, data) gives, where `data` is the whole data:
  /// the pieces handed to add(), in order. Call once.
  base::Result<std::string> finish(std::string_view data);

 private:
  struct Hash;
  PublicKey key_;
  Signature signature_;
  /// The pre-hashed form's running hash; null in the legacy form, or when the crypto
  /// library could not start (finish() then fails).
  std::unique_ptr<Hash> hash_;
  bool ready_ = false;
};

/// Checks that `signature` was made by `key` for `data`, in either form, and that its
/// trusted comment is the one signed with it. Gives the trusted comment: the text after
/// "trusted comment: " on its line.
base::Result<std::string> verify(const PublicKey& key, const Signature& signature,
                                 std::string_view data);

}  // namespace minisign
