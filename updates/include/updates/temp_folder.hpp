// A private temporary folder for an installer.
#pragma once

#include <filesystem>
#include <string>

#include "base/expected.hpp"

namespace halvorine::updates {

/// A new folder "{prefix}" followed by 6 random characters in the user's temporary
/// folder ($TMPDIR, else /tmp), mode 0700. Removed with everything in it when the
/// object goes, unless release() was called.
class TempFolder {
 public:
  static base::Result<TempFolder> create(const std::string& prefix);
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }
  /// Keeps the folder on disk for good.
  void release() { owned_ = false; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  bool owned_ = true;
};

}  // namespace halvorine::updates
