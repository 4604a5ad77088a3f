// Writing files and making folders, with errors as "{} (os error {})".
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/expected.hpp"

namespace halvorine::updates {

/// A file that did not exist before, written from the start and closed at the
/// end. Its descriptor is not inherited by started programs.
class NewFile {
 public:
  /// Creates `path` with `mode`; fails when it exists.
  static base::Result<NewFile> create(const std::filesystem::path& path, unsigned mode);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  /// Appends `bytes` whole.
  base::Result<void> write(std::span<const std::uint8_t> bytes);
  /// Closes the file; a close error is the write's error.
  base::Result<void> close();

 private:
  explicit NewFile(int fd) : fd_(fd) {}
  int fd_;
};

/// Creates `path` (which must not exist yet) with `mode`, writes `bytes` whole and
/// closes it.
base::Result<void> write_new_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes, unsigned mode);

}  // namespace halvorine::updates
