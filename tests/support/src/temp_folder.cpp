/*
 * Makes a new, uniquely named directory under the system temp directory on construction, and
 * removes it with everything in it on destruction, ignoring removal errors.
 */
#include "test_support/temp_folder.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace test_support {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "halvorine-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
