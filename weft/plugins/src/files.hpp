// Writing small per-user files so that a reader never sees half of one.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/expected.hpp"

namespace weft::plugins {

/// Replaces `path`'s content with `text` through a temporary file in the same
/// folder, creating the folder when missing.
base::Result<void> replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace weft::plugins
