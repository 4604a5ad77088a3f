// The update task in a process of its own whose memory runs out in the middle of
// a pass, on the headless backend.
//
// updates_pressure_child QUIET BLOATED GOOD PUBKEY LOG_FILE
// Each of the first three is an update base address, one a pass: the first pass
// asks QUIET; the second asks BLOATED with the process's address space capped a
// little above what it holds, so that reading the manifest runs out of memory;
// the third asks GOOD with the cap lifted. Exit code 0 once the three passes ran,
// 2 for wrong arguments, 3 when the cap couldn't be set.
//
// Run with MALLOC_ARENA_MAX=1, so that every thread allocates from the one arena
// whose growth the cap counts.
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/app.hpp"
#include "updates/update_checks.hpp"

namespace {

// A pass needs next to nothing beyond what the first one left behind; reading a
// manifest of 1 MiB of empty objects takes some 30 MiB.
constexpr rlim_t kHeadroom = rlim_t{8} << 20;

// The process's address space now, in bytes.
rlim_t address_space() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::strtoull(line.c_str() + 7, nullptr, 10) << 10;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  ::setenv(updates_test::kOverrideVariable, argv[1], 1);
  updates_test::AppOptions options;
  options.updater = {{"pubkey", argv[4]},
                     {"requireSignedVersion", true},
                     {"windows", {{"installMode", "passive"}}}};
  options.log_path = argv[5];
  options.pages = {{"main", "https://site.test/dashboard"}};
  updates_test::HeadlessApp app(std::move(options));
  app.backend().run_until_idle();

  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return 3;
  const rlimit unlimited = limit;
  limit.rlim_cur = address_space() + kHeadroom;
  if (limit.rlim_cur == kHeadroom || setrlimit(RLIMIT_AS, &limit) != 0) return 3;
  ::setenv(updates_test::kOverrideVariable, argv[2], 1);
  app.backend().advance(halvorine::updates::kCheckInterval);

  if (setrlimit(RLIMIT_AS, &unlimited) != 0) return 3;
  ::setenv(updates_test::kOverrideVariable, argv[3], 1);
  app.backend().advance(halvorine::updates::kCheckInterval);
  return 0;
}
