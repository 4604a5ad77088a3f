/*
 * Creates files and temporary folders through POSIX calls, reporting each failure as the text of
 * errno. NewFile owns a descriptor, opened only when the path didn't exist yet. write_new_file
 * creates such a file, writes all the bytes and then closes it. TempFolder owns a new folder under
 * TMPDIR, or /tmp, which its destructor removes with everything in it.
 */
#include "file_io.hpp"
#include "updates/temp_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "weft/process.hpp"

namespace halvorine::updates {
namespace {

base::Unexpected<std::string> os_error() {
  return base::unexpected(weft::os_error_text(errno));
}

std::filesystem::path temp_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

}  // namespace

base::Result<NewFile> NewFile::create(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL fails when the path exists, a symlink included, so nothing already there is overwritten
  // or followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return os_error();
  return NewFile(fd);
}

NewFile::NewFile(NewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped; a write
  // interrupted by a signal is retried.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

base::Result<void> NewFile::close() {
  // The descriptor is given up before closing, so the destructor won't close it again, even when
  // close fails.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return os_error();
  return {};
}

base::Result<void> write_new_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes, unsigned mode) {
  auto file = NewFile::create(path, mode);
  if (!file) return base::unexpected(std::move(file).error());
  if (auto written = file->write(bytes); !written) return written;
  return file->close();
}

base::Result<TempFolder> TempFolder::create(const std::string& prefix) {
  // mkdtemp replaces the six X's with characters of its own and creates the folder with mode 0700.
  const std::string pattern = (temp_root() / (prefix + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return os_error();
  return TempFolder(std::filesystem::path(name.data()));
}

TempFolder::TempFolder(TempFolder&& other) noexcept
    : path_(std::move(other.path_)), owned_(std::exchange(other.owned_, false)) {}

TempFolder::~TempFolder() {
  if (!owned_) return;
  std::error_code ignored;
  // Errors are ignored: a destructor has no way to report them.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace halvorine::updates
