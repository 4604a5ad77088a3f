// Unpacking an installer that was shipped in a zip archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/expected.hpp"

namespace halvorine::updates {

/// Unpacks every entry of the zip archive `bytes` into the existing folder
/// `folder`, sub-folders included, files with the mode 0700. An entry whose name
/// would leave the folder (absolute, or with a ".." part) fails the unpacking.
/// Errors: the archive reader's message, "{} (os error {})".
base::Result<void> unpack_zip(std::span<const std::uint8_t> bytes,
                              const std::filesystem::path& folder);

}  // namespace halvorine::updates
