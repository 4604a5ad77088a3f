// minisign key and signature files and their verification, alone and as the
// installer check uses them. The input is the key file, the signature file and the
// data, separated by the first two NUL bytes.
#include <cstddef>
#include <cstdint>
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
  auto key = minisign::PublicKey::decode(key_file);
  auto signature = minisign::Signature::decode(signature_file);
  if (key && signature) (void)minisign::verify(*key, *signature, input);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  (void)halvorine::updates::verify_signature({bytes, input.size()}, base64::encode(signature_file),
                                             base64::encode(key_file), "1.2.3", true);
  return 0;
}
