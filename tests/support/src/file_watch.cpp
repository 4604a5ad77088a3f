#include "test_support/file_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "test_support/files.hpp"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is readable; false once `deadline` has passed.
bool readable(int fd, Clock::time_point deadline) {
  pollfd watched{fd, POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int ready =
        poll(&watched, 1, static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Watches `folder` for changes of its files, or, while it doesn't exist yet, the
// nearest folder above it for its coming.
void watch_folder(int watch, std::filesystem::path folder) {
  constexpr std::uint32_t kChanges =
      IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB;
  while (inotify_add_watch(watch, folder.c_str(), kChanges) < 0 && errno == ENOENT &&
         folder.has_relative_path()) {
    folder = folder.parent_path();
  }
}

}  // namespace

std::optional<std::string> wait_for_file(const std::filesystem::path& file,
                                         const std::function<bool(const std::string&)>& done,
                                         std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) throw std::runtime_error(std::string("inotify_init1: ") + strerror(errno));
  std::optional<std::string> found;
  for (;;) {
    // Watched before each reading, so that no change falls between the two; a
    // folder that came since is watched from now on.
    watch_folder(watch, std::filesystem::absolute(file).parent_path());
    std::string text = read_file(file);
    if (done(text)) {
      found = std::move(text);
      break;
    }
    if (!readable(watch, deadline)) break;
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  close(watch);
  return found;
}

std::optional<std::string> wait_for_file(const std::filesystem::path& file,
                                         std::chrono::milliseconds patience) {
  return wait_for_file(
      file, [&file](const std::string&) { return std::filesystem::exists(file); }, patience);
}

std::vector<std::string> whole_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

}  // namespace test_support
