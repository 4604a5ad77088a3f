#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/unique_fd.hpp"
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

// Writes all of `text` to `fd`; false with errno set when the system refuses.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

base::Result<void> replace_file(const std::filesystem::path& path, std::string_view text) {
  auto target = link_target(path);
  if (!target) return base::unexpected(std::move(target).error());
  const std::filesystem::path folder = target->parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return base::unexpected(folder.string() + ": " + error.message());
  // A file the user narrowed (or widened) keeps its permissions; a new one gets
  // what the umask leaves.
  struct stat replaced {};
  const bool keeps_mode = stat(target->c_str(), &replaced) == 0;
  const mode_t mode = keeps_mode ? replaced.st_mode & 0777 : 0666;
  // Beside the file it replaces: a rename never crosses file systems.
  const auto temporary = target->string() + ".tmp-" + std::to_string(getpid());
  {
    // Created with at most the mode it ends with, so the new text is never open
    // to more readers than the old.
    const base::UniqueFd out(
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!out) return base::unexpected(temporary + ": " + os_error_text(errno));
    if ((keeps_mode && fchmod(out.get(), mode) != 0) || !write_all(out.get(), text)) {
      const std::string failed = temporary + ": " + os_error_text(errno);
      std::filesystem::remove(temporary, error);
      return base::unexpected(failed);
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
