#include "downloads.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "web_window.hpp"

namespace weft::gtk {

namespace {

// Servers and pages suggest names; only the last path segment, with no control
// characters, names a file here.
std::string safe_name(const char* suggested) {
  std::string name = suggested == nullptr ? "" : suggested;
  if (const auto slash = name.find_last_of('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder != nullptr ? folder : g_get_home_dir();
}

// Creates a file that didn't exist under `name` or "stem (n).ext" in `folder`,
// so that the name is ours before WebKit writes there.
std::optional<std::string> reserve(const std::string& folder, const std::string& name) {
  const auto dot = name.find_last_of('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  for (int n = 0; n < 10'000; ++n) {
    const std::string candidate = n == 0 ? name : stem + " (" + std::to_string(n) + ")" + extension;
    const std::string path = folder + "/" + candidate;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  const std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0777);
  const auto path = reserve(folder, safe_name(suggested));
  if (!path) {
    std::fprintf(stderr, "weft: no file for a download in %s\n", folder.c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  // The file is the empty one just made for it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  WebWindow* window = view == nullptr ? nullptr : WebWindow::of(view);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (window == nullptr || uri == nullptr || !window->may_download(uri)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void handle_downloads() {
  static bool handled = false;
  if (handled) return;
  handled = true;
  // Connected for the life of the process, like the context itself.
  g_signal_connect(webkit_web_context_get_default(), "download-started",
                   G_CALLBACK(on_download_started), nullptr);
}

}  // namespace weft::gtk
