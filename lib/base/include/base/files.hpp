// Reading files that someone else may have put in place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace base {

/// The content of `path` when it is a regular file of at most `limit` bytes;
/// nothing when it can't be read, is something else, or is longer. The file is
/// opened without blocking and looked at before it is read, so a FIFO or a
/// device put in its place is never waited for.
std::optional<std::string> read_regular_file(
    const std::filesystem::path& path, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace base
