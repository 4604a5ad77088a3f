// The companion program "Halvorine Connect": where it lives, whether its local
// service runs, and starting it.
#pragma once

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

std::filesystem::path connect_home();
std::optional<std::filesystem::path> find_connect_exe();
/// The URL when it is "http" on host "127.0.0.1".
std::optional<url::Url> check_daemon_url(std::string_view text);
/// The daemon URL when the service at it answers with the daemon file's pid.
weft::Task<std::optional<url::Url>> probe_connect_daemon(weft::App app, std::filesystem::path home);
/// The status's name ("running", "installed", "missing"), which the command
/// answers as a JSON string.
std::string serialize_connect_status(ConnectStatus status);

}  // namespace halvorine
