// minisign key and signature files and their verification, alone and as the
// installer check uses them, whole and piece by piece. The input is the key file,
// the signature file and the data, separated by the first two NUL bytes; the
// data's first byte says where it is cut into two pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base64/base64.hpp"
#include "minisign/minisign.hpp"
#include "updates/signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto next = [&input] {
    const std::size_t end = input.find('\0');
    const std::string_view part = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return part;
  };
  const std::string_view key_file = next();
  const std::string_view signature_file = next();
  const std::size_t cut =
      input.empty() ? 0 : static_cast<unsigned char>(input.front()) % (input.size() + 1);

  auto key = minisign::PublicKey::decode(key_file);
  auto signature = minisign::Signature::decode(signature_file);
  if (key && signature) {
    const auto whole = minisign::verify(*key, *signature, input);
    minisign::Verifier verifier(*key, *signature);
    verifier.add(input.substr(0, cut));
    verifier.add(input.substr(cut));
    const auto pieces = verifier.finish(input);
    if (whole.has_value() != pieces.has_value()) std::abort();
    if (whole ? *whole != *pieces : whole.error() != pieces.error()) std::abort();
  }

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const std::span<const std::uint8_t> installer(bytes, input.size());
  const std::string signature_text = base64::encode(signature_file);
  const std::string key_text = base64::encode(key_file);
  const auto whole =
      halvorine::updates::verify_signature(installer, signature_text, key_text, "1.2.3", true);
  halvorine::updates::SignatureCheck check(signature_text, key_text, "1.2.3", true);
  check.add(installer.first(cut));
  check.add(installer.subspan(cut));
  const auto pieces = check.finish(installer);
  if (whole.has_value() != pieces.has_value()) std::abort();
  if (!whole && whole.error() != pieces.error()) std::abort();
  return 0;
}
