// Unpacking an installer that was shipped in a zip archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/expected.hpp"

namespace halvorine::updates {

/// What an archive may unpack to. An installer archive holds the installer and perhaps
/// a few files beside it; the bounds leave a wide margin over that, while a crafted
/// archive can't fill the disk.
struct ZipLimits {
  std::uint64_t entries = 1'000;
  /// Bytes of one entry, unpacked.
  std::uint64_t entry_size = std::uint64_t{2} << 30;
  /// Bytes of all entries together, unpacked.
  std::uint64_t total_size = std::uint64_t{4} << 30;
};

/// Unpacks every entry of the zip archive `bytes` into the existing folder
/// `folder`, sub-folders included, files with the mode 0700. An entry whose name
/// would leave the folder (absolute, or with a ".." part) fails the unpacking, and so
/// does an archive past `limits`, by the sizes it declares or by the bytes it gives.
/// Errors: the archive reader's message, "{} (os error {})", "the archive holds {}
/// entries, more than {}", "entry {} unpacks to more than {} bytes", "the archive
/// unpacks to more than {} bytes".
base::Result<void> unpack_zip(std::span<const std::uint8_t> bytes,
                              const std::filesystem::path& folder, const ZipLimits& limits = {});

}  // namespace halvorine::updates
