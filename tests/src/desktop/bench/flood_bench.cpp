// How the Site's bridge answers while a frame floods its window with refused
// navigations to a megabyte-long address, in the app and in a bare WebKitGTK
// program (desktop_flood_peer) that answers the same call and refuses the same
// navigations with nothing else to do. Both open the same test page of the local
// test Site, in turns, a round at a time; each round's order is the reverse of the
// last one's. Prints, for the median and the worst call of each run, the median
// over the rounds of each program and their ratio (of the medians, and the median
// of each round's own ratio, which drifts less on a busy machine).
//
// Not a test: run it by hand under a display,
// `desktop_flood_bench [rounds] [tries] [bytes]` (default 7 rounds of 20 tries of
// an address of 1 MiB).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "harness.hpp"

namespace {

using weft::e2e::json;

struct Run {
  double median_ms = 0;
  double max_ms = 0;
  int calls = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One run of `program` with `args`: the page's report of its calls, once it came.
std::optional<Run> run(const weft::e2e::Site& site, const std::filesystem::path& program,
                       const std::vector<std::string>& args) {
  const weft::e2e::Home home;
  auto environment = home.environment();
  environment["HALVORINE_APP_UPDATE_URL"] = "https://127.0.0.1:9";
  // The app hands outside addresses to a browser; here one that does nothing.
  const std::filesystem::path bin = home.root() / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\n";
  ::chmod((bin / "xdg-open").c_str(), 0755);
  environment["PATH"] = bin.string() + ":/usr/bin:/bin";

  const std::size_t before = site.results().size();
  weft::e2e::Process process(program, args, environment);
  const auto results = site.wait_for_results(
      [&](const json& all) {
        return std::any_of(
            all.begin() + static_cast<long>(std::min(before, all.size())), all.end(),
            [](const json& r) { return r.value("page", "") == "desktop_log_flood"; });
      },
      std::chrono::minutes(2));
  if (!results) return std::nullopt;
  for (auto r = results->begin() + static_cast<long>(before); r != results->end(); ++r) {
    if (r->value("page", "") != "desktop_log_flood") continue;
    if ((*r)["failed"] != 0) return std::nullopt;
    return Run{(*r)["medianMs"].get<double>(), (*r)["maxMs"].get<double>(),
               (*r)["calls"].get<int>()};
  }
  return std::nullopt;
}

void print(const char* figure, const std::vector<double>& app, const std::vector<double>& peer) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < app.size(); ++i) ratios.push_back(app[i] / std::max(peer[i], 1.0));
  std::printf("%-10s app %7.1f ms   peer %7.1f ms   app/peer %.2f (median of rounds' %.2f)\n",
              figure, median(app), median(peer), median(app) / std::max(median(peer), 1.0),
              median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs a display (source scripts/display.sh; ensure_display)\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const std::string tries = argc > 2 ? argv[2] : "20";
  const std::string bytes = argc > 3 ? argv[3] : "1048576";
  const std::string page = "src/desktop/log_flood.html?n=" + tries + "&size=" + bytes;
  // The page's own query inside the link's.
  const std::string link_page = "src/desktop/log_flood.html%3Fn%3D" + tries + "%26size%3D" + bytes;

  const weft::e2e::Site site(std::stoi(HALVORINE_TEST_SITE_PORT));
  const auto app = [&] {
    return run(site, HALVORINE_TEST_SITE_APP, {"halvorine://open?path=/p/" + link_page});
  };
  const auto peer = [&] { return run(site, FLOOD_PEER, {site.origin() + "/p/" + page}); };

  std::vector<double> app_median, app_max, peer_median, peer_max;
  for (int round = 0; round < rounds; ++round) {
    std::optional<Run> a, p;
    if (round % 2 == 0) {
      a = app();
      p = peer();
    } else {
      p = peer();
      a = app();
    }
    if (!a || !p) {
      std::fprintf(stderr, "round %d: a run reported no answer or a failed call\n", round + 1);
      return 1;
    }
    std::printf(
        "round %d: app %d calls, median %.1f max %.1f ms; peer %d calls, median %.1f max %.1f ms\n",
        round + 1, a->calls, a->median_ms, a->max_ms, p->calls, p->median_ms, p->max_ms);
    std::fflush(stdout);
    app_median.push_back(a->median_ms);
    app_max.push_back(a->max_ms);
    peer_median.push_back(p->median_ms);
    peer_max.push_back(p->max_ms);
  }
  std::printf("%d rounds of %s tries of %s bytes\n", rounds, tries.c_str(), bytes.c_str());
  print("median", app_median, peer_median);
  print("worst", app_max, peer_max);
}
