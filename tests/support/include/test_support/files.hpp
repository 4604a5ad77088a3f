// Whole files read and written in one call, as the tests set up and check them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

/// Every byte of `file`, unchanged; empty when it can't be read (missing, a
/// folder, not readable). A test that tells a missing file from an empty one
/// asks std::filesystem::exists() first.
std::string read_file(const std::filesystem::path& file);

/// Makes `file` hold exactly `text`, byte for byte, in place of what it held.
/// Throws std::runtime_error when it can't be written, so that a test never goes
/// on with a file it didn't set up.
void write_file(const std::filesystem::path& file, std::string_view text);

}  // namespace test_support
