// The companion program "Halvorine Connect": where it lives, whether its local
// service runs, and starting it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

std::filesystem::path connect_home();
std::optional<std::filesystem::path> find_connect_exe();
/// The URL when it is "http" on host "127.0.0.1".
std::optional<url::Url> check_daemon_url(std::string_view text);
/// The daemon URL when the service at it answers with the daemon file's pid.
weft::Task<std::optional<url::Url>> probe_connect_daemon(weft::App app, std::filesystem::path home);
std::string serialize_connect_status(ConnectStatus status);

}  // namespace halvorine
