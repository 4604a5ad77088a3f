#include "files.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "weft/process.hpp"

namespace weft::plugins {

base::Result<void> replace_file(const std::filesystem::path& path, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return base::unexpected(path.parent_path().string() + ": " + error.message());
  const auto temporary = path.string() + ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return base::unexpected(temporary + ": couldn't write the file");
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string failed = path.string() + ": " + os_error_text(errno);
    std::filesystem::remove(temporary, error);
    return base::unexpected(failed);
  }
  return {};
}

}  // namespace weft::plugins
