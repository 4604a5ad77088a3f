// The companion's records: `daemon.json` and the health answer, and the daemon
// address that the file names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connect/connect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)halvorine::read_health(input);
  const auto daemon = halvorine::read_daemon_file(input);
  if (!daemon) return 0;
  if (const auto address = halvorine::check_daemon_url(daemon->url)) {
    if (address->scheme() != "http" || address->host_text() != "127.0.0.1") std::abort();
    if (!address->join("/api/health")) std::abort();
  }
  return 0;
}
