// The companion program "Halvorine Connect": where it lives, whether its local
// service runs, and starting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"
#include "weft/app.hpp"
#include "weft/task.hpp"

namespace halvorine {

enum class ConnectStatus { Running, Installed, Missing };

struct DaemonFile {
  std::uint32_t pid;
  std::string url;
};
struct Health {
  std::uint32_t pid;
};

/// The daemon file's record: exactly one JSON value, an object with "pid" and
/// "url" (other keys skipped, neither twice) or the array [pid, url]; the pid an
/// unsigned 32-bit JSON integer, the url a string.
std::optional<DaemonFile> read_daemon_file(std::string_view text);
/// The health answer's record, by the same rules: {"pid": n} or [n].
std::optional<Health> read_health(std::string_view body);

/// Longest daemon file and health answer read; both hold a few dozen bytes.
inline constexpr std::size_t kMaxConnectRecord = 64 * 1024;

/// The folder that stands for the local application-data folder: $LOCALAPPDATA
/// when it is an absolute path, else the user's data folder ($XDG_DATA_HOME, else
/// ~/.local/share); never the working folder, where anyone may have put a file.
/// Nothing when no such folder can be named.
std::optional<std::filesystem::path> local_app_data();
/// $HALVORINE_CONNECT_HOME as it is, else local_app_data()/"Halvorine"/"Launcher".
std::optional<std::filesystem::path> connect_home();
/// The first existing file of "Halvorine Connect.exe" and "halvorine-connect.exe"
/// in local_app_data()/"Halvorine Connect".
std::optional<std::filesystem::path> find_connect_exe();
/// The URL when it is "http" on host "127.0.0.1".
std::optional<url::Url> check_daemon_url(std::string_view text);
/// The daemon URL when the service at it answers with the daemon file's pid. The
/// daemon file counts only as a regular file of at most kMaxConnectRecord bytes
/// (anything else, a FIFO included, is never waited for); the health request goes
/// to the loopback address directly, never through a proxy, and an answer longer
/// than kMaxConnectRecord is not read on. Without a home folder nothing is asked.
weft::Task<std::optional<url::Url>> probe_connect_daemon(weft::App app,
                                                         std::optional<std::filesystem::path> home);
/// The status's name ("running", "installed", "missing"), which the command
/// answers as a JSON string.
std::string serialize_connect_status(ConnectStatus status);

}  // namespace halvorine
