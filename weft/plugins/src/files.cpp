#include "files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "weft/process.hpp"

namespace weft::plugins {

namespace {

// As many links as the system follows in one path before it calls it a loop.
constexpr int kMaxLinks = 40;

// The file that `path` stands for: `path` itself unless it is a symbolic link, else
// where the chain of links ends, whether a file is there or not.
base::Result<std::filesystem::path> link_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current;
      return base::unexpected(current.string() + ": " + os_error_text(errno));
    }
    if (!S_ISLNK(info.st_mode)) return current;
    if (links == kMaxLinks) return base::unexpected(path.string() + ": " + os_error_text(ELOOP));
    std::error_code error;
    const auto target = std::filesystem::read_symlink(current, error);
    if (error) return base::unexpected(current.string() + ": " + error.message());
    // Not normalised: ".." after a linked folder means what the system makes of it.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
}

}  // namespace

base::Result<void> replace_file(const std::filesystem::path& path, std::string_view text) {
  auto target = link_target(path);
  if (!target) return base::unexpected(std::move(target).error());
  const std::filesystem::path folder = target->parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return base::unexpected(folder.string() + ": " + error.message());
  // Beside the file it replaces: a rename never crosses file systems.
  const auto temporary = target->string() + ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return base::unexpected(temporary + ": couldn't write the file");
    }
  }
  if (std::rename(temporary.c_str(), target->c_str()) != 0) {
    const std::string failed = target->string() + ": " + os_error_text(errno);
    std::filesystem::remove(temporary, error);
    return base::unexpected(failed);
  }
  return {};
}

}  // namespace weft::plugins
