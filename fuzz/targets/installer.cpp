// A downloaded installer: its kind from its first bytes, then written out or, for
// a zip archive, unpacked into a temporary folder and looked for there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "updates/install.hpp"
#include "updates/installer_command.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Each run unpacks into a folder of its own under this one, removed after it.
  const char* parent = std::getenv("TMPDIR");
  std::string pattern = std::string(parent != nullptr ? parent : "/tmp") + "/fuzz-installer-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  setenv("TMPDIR", pattern.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::string text(bytes.begin(), bytes.end());
  halvorine::updates::Update update;
  update.product_name = "Halvorine";
  update.version = "1.2.3";
  update.process_args = {text, "--flag=" + text};
  update.relaunch = true;
  (void)halvorine::updates::quote_nsis_argument(text);
  (void)halvorine::updates::escape_msi_argument(text);
  (void)halvorine::updates::prepare_installer(update, bytes);
  return 0;
}
