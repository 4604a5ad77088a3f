// Writing small per-user files so that a reader never sees half of one.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/expected.hpp"

namespace weft::plugins {

/// Replaces the content of the file that `path` names with `text` through a
/// temporary file in that file's folder, creating the folder when missing. A
/// symbolic link at `path` (the user's, into a folder of dotfiles, say) stays as it
/// is: the file written is the one its chain of links ends at, relative targets
/// counting from their link's folder, and a link whose target is missing gets that
/// target. A chain longer than the system follows fails as a loop. The file keeps
/// its permission bits (a user's 0600 stays 0600); a new one gets what the umask
/// leaves of 0666.
base::Result<void> replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace weft::plugins
