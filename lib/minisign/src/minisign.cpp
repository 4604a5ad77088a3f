/*
 * Reads minisign public-key and signature files into fixed-size byte arrays and checks signatures
 * with libsodium's Ed25519 and OpenSSL's BLAKE2b-512. Each decode() splits the file with lines(),
 * checks the comment prefixes, Base64-decodes the data lines to exact sizes and copies the fields
 * out. A Verifier copies the key and signature, starts libsodium, and in the pre-hashed form opens
 * a digest that add() feeds. finish() then checks the key ids, the signature over the hash or the
 * data, and the global signature over that signature plus the trusted comment, in that order.
 * verify() runs this with the whole data as one piece.
 */
#include "minisign/minisign.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base64/base64.hpp"

namespace minisign {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupported =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kOtherKey =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kFailed = "The signature verification failed";

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";

base::Unexpected<std::string> fail(std::string_view text) {
  return base::unexpected(std::string(text));
}

// The file's lines without their "\n" or "\r\n"; `count` of them, else nothing when the
// file has fewer or has more that aren't empty.
std::optional<std::vector<std::string_view>> lines(std::string_view text, std::size_t count) {
  // A line that would go past `count` is kept only as an error check: a non-empty one rejects the
  // file, an empty one is dropped.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (out.size() < count) {
      out.push_back(line);
    } else if (!line.empty()) {
      return std::nullopt;
    }
    // A last line without "\n" ends the loop here; text "a\nb" gives "a" then "b".
    text = end == text.npos ? std::string_view() : text.substr(end + 1);
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t begin = s.find_first_not_of(kSpace);
  // All-space input has no first non-space character; the subtraction below would be meaningless,
  // so it returns empty.
  if (begin == s.npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

// The Base64 line decoded, only when it holds exactly `size` bytes.
std::optional<std::string> decode_line(std::string_view line, std::size_t size) {
  // trim() lets spaces or tabs around the Base64 pass, e.g. "  AbC \t" gives "AbC" (begin 2, last
  // 4, length 3).
  auto bytes = base64::decode(trim(line));
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(*bytes);
}

template <std::size_t N>
void copy(std::array<std::uint8_t, N>& to, std::string_view from) {
  // Callers pass a view of at least N bytes, which the exact sizes checked by decode_line()
  // provide.
  std::memcpy(to.data(), from.data(), N);
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

base::Result<PublicKey> PublicKey::decode(std::string_view file_text) {
  const auto file = lines(file_text, 2);
  if (!file || !(*file)[0].starts_with(kUntrustedPrefix)) return fail(kInvalidEncoding);
  // 2 algorithm bytes, an 8-byte key id and a 32-byte key: 42 bytes in all.
  const auto raw = decode_line((*file)[1], 2 + 8 + 32);
  if (!raw) return fail(kInvalidEncoding);
  const std::string_view bin = *raw;
  // A line of the wrong size fails as an encoding error before the algorithm is looked at.
  if (bin.substr(0, 2) != kKeyAlgorithm) return fail(kUnexpectedAlgorithm);
  PublicKey key;
  copy(key.key_id_, bin.substr(2, 8));
  copy(key.key_, bin.substr(10, 32));
  return key;
}

base::Result<Signature> Signature::decode(std::string_view file_text) {
  const auto file = lines(file_text, 4);
  if (!file || !(*file)[0].starts_with(kUntrustedPrefix) ||
      !(*file)[2].starts_with(kTrustedPrefix)) {
    return fail(kInvalidEncoding);
  }
  // 2 + 8 + 64 = 74 bytes: algorithm, key id and signature of the data.
  const auto raw = decode_line((*file)[1], 2 + 8 + 64);
  const auto global = decode_line((*file)[3], 64);
  if (!raw || !global) return fail(kInvalidEncoding);
  const std::string_view bin = *raw;
  Signature sig;
  if (bin.substr(0, 2) == kPrehashedAlgorithm) {
    sig.prehashed_ = true;
  } else if (bin.substr(0, 2) != kLegacyAlgorithm) {
    return fail(kUnsupported);
  }
  copy(sig.key_id_, bin.substr(2, 8));
  copy(sig.signature_, bin.substr(10, 64));
  // The comment is kept byte for byte, without trimming, since the global signature covers these
  // exact bytes.
  sig.trusted_comment_ = (*file)[2].substr(kTrustedPrefix.size());
  copy(sig.global_signature_, *global);
  return sig;
}

// The pre-hashed form's BLAKE2b-512, through OpenSSL: over a large installer the hash
// sets the download's pace, and libsodium's ran at 560 MiB/s on a core where OpenSSL's
// ran at 800-1,100 MiB/s.
struct Verifier::Hash {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free};
  // Members initialize in declaration order, so `context` exists before this test uses it.
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) == 1;
};

Verifier::Verifier(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature), ready_(sodium_init() >= 0) {
  // When libsodium fails to start, no hash is made; finish() returns on `ready_` before it would
  // touch `hash_`.
  if (ready_ && signature_.prehashed_) {
    hash_ = std::make_unique<Hash>();
  }
}

Verifier::~Verifier() = default;
Verifier::Verifier(Verifier&&) noexcept = default;
Verifier& Verifier::operator=(Verifier&&) noexcept = default;

void Verifier::add(std::string_view piece) {
  if (hash_ && hash_->ok) {
    // One failed update leaves `ok` false, so later pieces are skipped and finish() fails.
    hash_->ok = EVP_DigestUpdate(hash_->context.get(), piece.data(), piece.size()) == 1;
  }
}

base::Result<std::string> Verifier::finish(std::string_view data) {
  // A failed libsodium start is reported as a failed verification.
  if (!ready_) return fail(kFailed);
  // The key ids are compared before any crypto, so a wrong key gives its own error text rather
  // than a failed signature.
  if (key_.key_id_ != signature_.key_id_) return fail(kOtherKey);

  std::array<unsigned char, 64> hash{};
  std::string_view signed_data = data;
  if (signature_.prehashed_) {
    unsigned int size = 0;
    // Finalizing consumes the digest context, which is why finish() is called only once.
    if (!hash_->ok || EVP_DigestFinal_ex(hash_->context.get(), hash.data(), &size) != 1 ||
        size != hash.size()) {
      return fail(kFailed);
    }
    // In this form `data` is not read; `signed_data` views the local array, which lives to the end
    // of the function.
    signed_data = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  if (crypto_sign_verify_detached(signature_.signature_.data(), bytes(signed_data),
                                  signed_data.size(), key_.key_.data()) != 0) {
    return fail(kFailed);
  }

  // The global signature covers the 64 stored signature bytes followed by the comment; a comment
  // "abc" makes 67 bytes.
  std::string global(signature_.signature_.begin(), signature_.signature_.end());
  global += signature_.trusted_comment_;
  if (crypto_sign_verify_detached(signature_.global_signature_.data(), bytes(global), global.size(),
                                  key_.key_.data()) != 0) {
    return fail(kFailed);
  }
  return signature_.trusted_comment_;
}

base::Result<std::string> verify(const PublicKey& key, const Signature& signature,
                                 std::string_view data) {
  Verifier verifier(key, signature);
  verifier.add(data);
  return verifier.finish(data);
}

}  // namespace minisign
