// Writing small per-user files so that a reader never sees half of one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace weft::plugins {

/// Replaces `path`'s content with `text` through a temporary file in the same
/// folder, creating the folder when missing.
base::Result<void> replace_file(const std::filesystem::path& path, std::string_view text);

/// The whole content of `path`, or nothing when it can't be read or isn't a regular
/// file (a FIFO or a device in its place is never waited for).
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace weft::plugins
