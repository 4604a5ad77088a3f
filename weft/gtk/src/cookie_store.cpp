#include "cookie_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/unique_fd.hpp"

namespace weft::gtk {

namespace {

constexpr const char* kStore = "cookies.sqlite";

// Narrows an open folder or file of ours to `mode`; anything else is no place
// for the sign-ins of the user's pages.
bool narrow(int fd, bool folder, mode_t mode) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return false;
  if (info.st_uid != geteuid() || (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))) {
    errno = EPERM;
    return false;
  }
  return (info.st_mode & 07777) == mode || fchmod(fd, mode) == 0;
}

// The store's folder and file, made the user's alone; false (errno set) when
// they can't be.
bool make_private(const std::string& folder) {
  const std::string parent = folder.substr(0, folder.find_last_of('/'));
  if (g_mkdir_with_parents(parent.c_str(), 0700) != 0) return false;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const base::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!narrow(dir.get(), true, 0700)) return false;
  const base::UniqueFd store(
      openat(dir.get(), kStore, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!narrow(store.get(), false, 0600)) return false;
  // SQLite's side files, left by an earlier run, hold the same records.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string name = std::string(kStore) + suffix;
    const base::UniqueFd side(
        openat(dir.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (side.get() < 0 && errno == ENOENT) continue;
    if (!narrow(side.get(), false, 0600)) return false;
  }
  return true;
}

}  // namespace

void keep_cookies() {
  static bool kept = false;
  const char* program = g_get_prgname();
  if (kept || program == nullptr) return;
  kept = true;
  WebKitWebsiteDataManager* data =
      webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
  if (webkit_website_data_manager_is_ephemeral(data)) return;
  gchar* folder = g_build_filename(g_get_user_data_dir(), program, nullptr);
  if (make_private(folder)) {
    gchar* file = g_build_filename(folder, kStore, nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), file,
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(file);
  } else {
    std::fprintf(stderr, "weft: cookies are kept in memory only: %s: %s\n", folder,
                 std::strerror(errno));
  }
  g_free(folder);
}

}  // namespace weft::gtk
