// A fresh folder for one test or suite, under the temporary folder (TMPDIR).
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

/// A new empty folder, removed with everything in it when the object goes.
/// Throws std::runtime_error when it can't be made.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
