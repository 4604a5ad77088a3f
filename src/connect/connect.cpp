#include "connect/connect.hpp"

namespace halvorine {

std::filesystem::path connect_home() {
  return ".";
}

std::optional<std::filesystem::path> find_connect_exe() {
  return std::nullopt;
}

std::optional<url::Url> check_daemon_url(std::string_view text) {
  (void)text;
  return std::nullopt;
}

weft::Task<std::optional<url::Url>> probe_connect_daemon(weft::App app,
                                                         std::filesystem::path home) {
  (void)app;
  (void)home;
  co_return std::nullopt;
}

std::string serialize_connect_status(ConnectStatus status) {
  (void)status;
  return {};
}

}  // namespace halvorine
