// How the installer download compares with `curl`: a 256 MiB installer served by the
// loopback HTTPS update server is downloaded and verified, and fetched by `curl` in
// the same run. Prints the throughput of each, their ratio (of the medians, and the
// median of each round's own ratio, which drifts less on a busy machine), and the peak
// memory of this process as a ratio to the installer's size. Also prints what checking
// the signature over the whole installer once it is in costs, which the download spares
// itself for a pre-hashed signature by hashing the pieces as they arrive.
//
// `curl` writes to /dev/null; the download needs the installer's size in memory that is
// new to it every round. Where the system backs new memory slowly (a virtual machine
// whose host takes freed memory back within seconds), that, not the transfer, can set
// the pace.
//
// Not a test: run it by hand (`updates_download_bench [MiB] [rounds]`).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/support.hpp"
#include "updates/download.hpp"
#include "updates/signature.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Written piece by piece so that the installer is never whole in this process's
// memory before the download.
void write_installer(const std::filesystem::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> piece(1 << 17);
  for (std::size_t written = 0; written < size;) {
    for (auto& word : piece) word = random();
    auto* bytes = reinterpret_cast<char*>(piece.data());
    if (written == 0) bytes[0] = 'M', bytes[1] = 'Z';
    const std::size_t n = std::min(size - written, piece.size() * sizeof(std::uint64_t));
    out.write(bytes, static_cast<std::streamsize>(n));
    written += n;
  }
}

long max_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const std::size_t size = mib * 1024 * 1024;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  const auto& ca = updates_test::TestCa::get();
  updates_test::UpdateServer server;
  updates_test::MinisignKey key;
  write_installer(server.folder() / "setup.exe", size);
  updates_test::Route route;
  route.file = "setup.exe";
  server.route("/setup.exe", route);
  const std::string url = server.origin() + "/setup.exe";

  halvorine::updates::Update update;
  update.version = "1.0.0";
  update.download_url = url;
  update.signature = key.sign_file(server.folder() / "setup.exe", "version:1.0.0");
  halvorine::updates::DownloadSettings settings;
  settings.updater.pubkey = key.pubkey_base64();
  settings.updater.require_signed_version = true;

  const long rss_before = max_rss_bytes();
  std::vector<double> ours;
  std::vector<double> theirs;
  std::vector<double> verifying;
  std::vector<double> pair_ratios;
  for (int round = 0; round < rounds; ++round) {
    const auto curl_start = Clock::now();
    const auto fetched = updates_test::run(
        {"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", ca.ca_file.string(), url});
    const std::chrono::duration<double> curl_time = Clock::now() - curl_start;
    if (fetched.exit_code != 0) {
      std::fprintf(stderr, "curl failed: %s\n", fetched.output.c_str());
      return 1;
    }
    theirs.push_back(static_cast<double>(size) / curl_time.count());

    const auto start = Clock::now();
    const auto downloaded = halvorine::updates::download(update, settings);
    const std::chrono::duration<double> time = Clock::now() - start;
    if (!downloaded || downloaded->size() != size) {
      std::fprintf(stderr, "download failed: %s\n",
                   downloaded ? "size" : downloaded.error().c_str());
      return 1;
    }
    ours.push_back(static_cast<double>(size) / time.count());
    pair_ratios.push_back(curl_time.count() / time.count());

    const auto verify_start = Clock::now();
    const auto verified = halvorine::updates::verify_signature(
        *downloaded, update.signature, settings.updater.pubkey, update.version, true);
    const std::chrono::duration<double> verify_time = Clock::now() - verify_start;
    if (!verified) return 1;
    verifying.push_back(verify_time.count());
  }
  const double mib_s = 1024.0 * 1024.0;
  const double our_rate = median(ours);
  const double curl_rate = median(theirs);
  const long peak = max_rss_bytes();
  std::printf("installer: %zu MiB, %d rounds, medians\n", mib, rounds);
  std::printf("download + verify: %.1f MiB/s\n", our_rate / mib_s);
  std::printf("curl to /dev/null: %.1f MiB/s\n", curl_rate / mib_s);
  std::printf("a signature check over the whole installer after it: %.2f s\n", median(verifying));
  std::printf("throughput ratio (ours / curl): %.2f\n", our_rate / curl_rate);
  std::printf("median of the rounds' ratios: %.2f\n", median(pair_ratios));
  std::printf("peak memory: %.1f MiB (%.1f MiB before the downloads)\n", peak / mib_s,
              rss_before / mib_s);
  std::printf("peak memory / installer size: %.2f\n", static_cast<double>(peak) / size);
  return 0;
}
