#include "connect/connect.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/files.hpp"
#include "http/http.hpp"
#include "json/json.hpp"

namespace halvorine {

namespace {

// One deadline for the whole health exchange: connecting, redirects, head and body.
constexpr std::chrono::milliseconds kHealthDeadline{1000};

// The user's data folder by the XDG rules, where a relative value counts as unset.
std::optional<std::filesystem::path> user_data_folder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local" / "share";
  return std::nullopt;
}

// An existing item that is not a folder; a link counts as what it points to.
bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

std::optional<DaemonFile> read_daemon_file(std::string_view text) {
  auto document = json::Document::parse(text);
  if (!document) return std::nullopt;
  auto fields = json::read_record(document->root(), "DaemonFile", {{"pid"}, {"url"}}, &*document);
  if (!fields) return std::nullopt;
  auto pid = json::read_u32(*(*fields)[0]);
  auto url = json::read_string(*(*fields)[1]);
  if (!pid || !url) return std::nullopt;
  return DaemonFile{*pid, std::move(*url)};
}

std::optional<Health> read_health(std::string_view body) {
  auto document = json::Document::parse(body);
  if (!document) return std::nullopt;
  auto fields = json::read_record(document->root(), "Health", {{"pid"}}, &*document);
  if (!fields) return std::nullopt;
  auto pid = json::read_u32(*(*fields)[0]);
  if (!pid) return std::nullopt;
  return Health{*pid};
}

std::optional<std::filesystem::path> local_app_data() {
  // An empty or relative value would name the working folder.
  const char* value = std::getenv("LOCALAPPDATA");
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  return user_data_folder();
}

std::optional<std::filesystem::path> connect_home() {
  if (const char* home = std::getenv("HALVORINE_CONNECT_HOME")) return home;
  std::optional<std::filesystem::path> local = local_app_data();
  if (!local) return std::nullopt;
  return *local / "Halvorine" / "Launcher";
}

std::optional<std::filesystem::path> find_connect_exe() {
  const std::optional<std::filesystem::path> local = local_app_data();
  if (!local) return std::nullopt;
  const std::filesystem::path folder = *local / "Halvorine Connect";
  for (const char* name : {"Halvorine Connect.exe", "halvorine-connect.exe"}) {
    std::filesystem::path candidate = folder / name;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<url::Url> check_daemon_url(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  // Only the IPv4 loopback address as the parser writes it: a host name could
  // resolve anywhere.
  if (parsed->scheme() != "http" || parsed->host_text() != "127.0.0.1") return std::nullopt;
  return std::move(*parsed);
}

weft::Task<std::optional<url::Url>> probe_connect_daemon(
    weft::App app, std::optional<std::filesystem::path> home) {
  if (!home) co_return std::nullopt;
  const std::optional<std::string> text =
      base::read_regular_file(*home / "daemon.json", kMaxConnectRecord);
  if (!text) co_return std::nullopt;
  const std::optional<DaemonFile> daemon = read_daemon_file(*text);
  if (!daemon) co_return std::nullopt;
  std::optional<url::Url> daemon_url = check_daemon_url(daemon->url);
  if (!daemon_url) co_return std::nullopt;
  // The health check asks the service's root, whatever path the file names.
  auto health_url = daemon_url->join("/api/health");
  if (!health_url) co_return std::nullopt;

  http::Request request{std::move(*health_url), {}, kHealthDeadline, {}};
  request.direct = true;
  // The job refers to the request and the body, which live in this frame until
  // the job ends. The task is named: g++ 12 destroys temporaries of a co_await
  // expression twice.
  std::string body;
  auto exchange = weft::blocking(app, [&request, &body] {
    return http::fetch(
        request, [](const http::Head&) { return http::Next::ReadBody; },
        [&body](std::string_view piece) {
          if (piece.size() > kMaxConnectRecord - body.size()) return false;
          body.append(piece);
          return true;
        });
  });
  const auto head = co_await std::move(exchange);
  // Any status counts: only the answering process's id tells the service apart.
  if (!head) co_return std::nullopt;
  const std::optional<Health> health = read_health(body);
  if (!health || health->pid != daemon->pid) co_return std::nullopt;
  co_return daemon_url;
}

std::string serialize_connect_status(ConnectStatus status) {
  switch (status) {
    case ConnectStatus::Running:
      return "running";
    case ConnectStatus::Installed:
      return "installed";
    case ConnectStatus::Missing:
      return "missing";
  }
  return {};
}

}  // namespace halvorine
