#include "connect/connect.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "http/http.hpp"
#include "json/json.hpp"

namespace halvorine {

namespace {

// One deadline for the whole health exchange: connecting, redirects, head and body.
constexpr std::chrono::milliseconds kHealthDeadline{1000};

// The local application-data folder; "." when LOCALAPPDATA is not set. An empty
// value is a value: paths built on it are relative to the current folder.
std::filesystem::path local_app_data() {
  const char* value = std::getenv("LOCALAPPDATA");
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path(".");
}

// An existing item that is not a folder; a link counts as what it points to.
bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return text;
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

std::filesystem::path connect_home() {
  if (const char* home = std::getenv("HALVORINE_CONNECT_HOME")) return home;
  return local_app_data() / "Halvorine" / "Launcher";
}

std::optional<std::filesystem::path> find_connect_exe() {
  const std::filesystem::path folder = local_app_data() / "Halvorine Connect";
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

weft::Task<std::optional<url::Url>> probe_connect_daemon(weft::App app,
                                                         std::filesystem::path home) {
  const std::optional<std::string> text = read_whole_file(home / "daemon.json");
  if (!text) co_return std::nullopt;
  const std::optional<DaemonFile> daemon = read_daemon_file(*text);
  if (!daemon) co_return std::nullopt;
  std::optional<url::Url> daemon_url = check_daemon_url(daemon->url);
  if (!daemon_url) co_return std::nullopt;
  // The health check asks the service's root, whatever path the file names.
  auto health_url = daemon_url->join("/api/health");
  if (!health_url) co_return std::nullopt;

  const http::Request request{std::move(*health_url), {}, kHealthDeadline, {}};
  // The job refers to the request, which lives in this frame until the job ends.
  // The task is named: g++ 12 destroys temporaries of a co_await expression twice.
  auto exchange = weft::blocking(app, [&request] { return http::get(request); });
  const auto response = co_await std::move(exchange);
  // Any status counts: only the answering process's id tells the service apart.
  if (!response) co_return std::nullopt;
  const std::optional<Health> health = read_health(response->body);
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
