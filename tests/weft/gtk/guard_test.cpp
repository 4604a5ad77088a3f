// What a hostile page can't do in a window of the GTK backend, end to end:
// the Site (127.0.0.1) and a second origin (another test Site, which records
// every request it gets) with real WebKitGTK under a display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "fixture.hpp"
#include "test_support/files.hpp"

namespace weft::e2e {
namespace {

namespace fs = std::filesystem;

// Percent-encodes every byte except letters, digits, -, . and _, e.g. '/' (0x2F) becomes %2F; each
// nibble prints as one upper-case hex digit.
std::string encoded(const std::string& text) {
  std::ostringstream out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out << c;
    } else {
      out << '%' << std::uppercase << std::hex << (c >> 4) << (c & 15);
    }
  }
  return out.str();
}

// Gives the permission bits, setuid, setgid and sticky included, or 0 when stat fails, so a
// missing path never matches an expected mode.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Guard adds a second Site, whose record of requests shows what left the window for the other
// origin.
class Guard : public Framework {
 protected:
  // The page reports where it is; `n` tells its answers apart.
  std::optional<json> where(Process& app, int n) {
    // n tells the answers apart, so an earlier report of where is never taken for this one.
    app.send({{"op", "eval"}, {"script", "where(" + std::to_string(n) + ")"}});
    return site.wait_for_result(
        [n](const json& r) { return is_page(r, "where") && r.value("n", -1) == n; });
  }

  Site other;
};

TEST_F(Guard, ARefusedMainFrameNavigationSendsNothingAndMeetsTheFilterAtOnce) {
  const std::string elsewhere = other.origin() + "/";
  // A port nothing listens on any more.
  const std::string unreachable = [] { return Site().origin(); }();
  // Three denials: the other origin, the unreachable one, and srcdoc.
  auto app = start({"--open", page("/guard/ways.html"), "--deny", elsewhere, "--deny",
                    unreachable + "/", "--deny", "srcdoc"});
  ASSERT_TRUE(site.wait_for_result([](const json& r) { return is_page(r, "ways"); }));
  struct Way {
    std::string way;
    std::string target;
    std::string refused;  // what the filter is asked about
    std::string stays;    // the page the window shows afterwards
  };
  const std::string ways = page("/guard/ways.html");
  const std::string bounce = other.origin() + "/redirect?to=" + encoded(page("/guard/plain.txt"));
  // An empty refused means the filter is asked about the target itself. formGet's fields arrive in
  // its query; the Site's own redirect is allowed, and only bounce is refused; srcdoc has no
  // target and is seen as about:srcdoc; refresh stays on the refresh page that holds its target.
  const std::vector<Way> table = {
      {"link", elsewhere + "guard/plain.txt?way=link", "", ways},
      // Slow to answer: the filter must not wait for it.
      {"assign", elsewhere + "delay/60000/guard/plain.txt?way=assign", "", ways},
      {"replace", elsewhere + "guard/plain.txt?way=replace", "", ways},
      {"formGet", elsewhere + "guard/plain.txt",
       elsewhere + "guard/plain.txt?secret=body+of+the+form", ways},
      {"formPost", elsewhere + "guard/plain.txt?way=post", "", ways},
      {"assign", page("/redirect?to=") + encoded(bounce), bounce, ways},
      {"assign", unreachable + "/unreachable", "", ways},
      {"srcdoc", "", "about:srcdoc", ways},
      {"refresh", elsewhere + "guard/plain.txt?way=refresh", "",
       page("/guard/refresh.html?to=") + encoded(elsewhere + "guard/plain.txt?way=refresh")},
  };
  int n = 0;
  for (const auto& way : table) {
    // Refusals are matched by their full URL, so each row waits for its own navigation event.
    const std::string refused = way.refused.empty() ? way.target : way.refused;
    SCOPED_TRACE(way.way + " " + refused);
    app->send({{"op", "eval"},
               {"script", "go(" + json(way.way).dump() + ", " + json(way.target).dump() + ")"}});
    ASSERT_TRUE(app->wait_for_event("navigation", {{"url", refused}, {"allowed", false}}));
    // n grows by one per row, and each where answer belongs to its row.
    auto stayed = where(*app, ++n);
    ASSERT_TRUE(stayed) << site.results().dump();
    EXPECT_EQ((*stayed)["href"], way.stays);
  }
  // Nothing may have reached the other origin, not even the bounce, since the redirect to it is
  // refused.
  EXPECT_EQ(other.requests(), std::vector<std::string>{})
      << "a refused navigation's request went out";
  for (const auto& event : app->events()) {
    EXPECT_FALSE(event.value("event", "") == "page_load" &&
                 event.value("url", "").starts_with(elsewhere))
        << "a refused navigation reported a page load: " << event;
  }
}

// The refused target waits 60 seconds before answering, so any request sent for it would still be
// open while the page's own requests run.
TEST_F(Guard, APagesOwnRequestsGoOnWhileARefusedNavigationIsDecided) {
  auto app = start({"--open", page("/guard/requests.html"), "--deny", "refused"});
  ASSERT_TRUE(site.wait_for_result([](const json& r) { return is_page(r, "requests"); }));
  // Slow to answer, so that a request sent would keep the navigation pending.
  const std::string refused = other.origin() + "/delay/60000/guard/plain.txt?refused";
  app->send({{"op", "eval"}, {"script", "location.href = " + json(refused).dump()}});
  ASSERT_TRUE(app->wait_for_event("navigation", {{"url", refused}, {"allowed", false}}));
  // ask starts the page's requests, some of them to the other origin.
  app->send({{"op", "eval"}, {"script", "ask(" + json(other.origin()).dump() + ")"}});
  auto result = site.wait_for_result(
      [](const json& r) { return is_page(r, "requests") && r.contains("fetch"); });
  ASSERT_TRUE(result);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"fetch", "ok"}, {"otherFetch", "ok"}, {"xhr", "ok"},
      {"image", "ok"}, {"otherFrame", "ok"}, {"srcdocFrame", "ok"}};
  for (const auto& [kind, answer] : expected) EXPECT_EQ((*result)[kind], answer) << kind;
  EXPECT_EQ((*result)["href"], page("/guard/requests.html"));
  // The count of cancelled requests is printed, not checked.
  std::cout << "requests cancelled as the refused navigation ended: " << (*result)["cancelled"]
            << "\n";
  const auto requests = other.requests();
  const std::set<std::string> got(requests.begin(), requests.end());
  // The iframe and the image from the other origin must have been requested.
  EXPECT_TRUE(got.contains("GET /guard/plain.txt?frame")) << "the iframe didn't load";
  EXPECT_TRUE(got.contains("GET /guard/dot.svg"));
  // No request to the other origin carries "refused": the refused navigation never went out.
  for (const auto& request : requests) {
    EXPECT_EQ(request.find("refused"), std::string::npos) << request;
  }
}

// The main frame and a frame of the other origin both try window.open with no gesture; every try
// must be blocked, and no new_window event may appear.
TEST_F(Guard, WindowOpenWithoutAGestureOpensNothingInAnyFrame) {
  auto app = start({"--open", page("/guard/popups.html?other=") + encoded(other.origin())});
  auto main = site.wait_for_result([](const json& r) { return is_page(r, "popups"); });
  ASSERT_TRUE(main);
  EXPECT_EQ((*main)["main"], "blocked");
  auto frame = site.wait_for_result([](const json& r) { return is_page(r, "opener"); });
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["results"], json({"blocked", "blocked", "blocked"}));
  for (const auto& event : app->events()) {
    EXPECT_NE(event.value("event", ""), "new_window") << event;
  }
}

TEST_F(Guard, DownloadsKeepEveryFileAndComeFromThePageItself) {
  // No download folder is set up in the test's home: downloads go to the home.
  const fs::path folder = home.root() / "home";
  fs::create_directories(folder);
  // Files already named like both downloads, holding "mine", must survive them.
  for (const char* name : {"report.txt", "server.bin"}) std::ofstream(folder / name) << "mine";
  const std::string attachment = other.origin() + "/attachment/server.bin";
  auto app =
      start({"--open", page("/guard/downloads.html?save=report.txt&frame=") + encoded(attachment)});
  ASSERT_TRUE(site.wait_for_result([](const json& r) { return is_page(r, "downloads"); }));
  // The iframe's attachment must have been fetched from the other origin before the main frame
  // navigates to its own.
  ASSERT_TRUE(other.wait_for_requests([](const std::vector<std::string>& requests) {
    return std::ranges::find(requests, "GET /attachment/server.bin") != requests.end();
  }));
  // The main frame's own navigation to a file.
  app->send({{"op", "eval"}, {"script", "location.href = '/attachment/server.bin'"}});
  // Both land in the one folder, whose changes wake the wait.
  ASSERT_TRUE(wait_for_file(folder / "report (1).txt", [&](const std::string& report) {
    // Both downloads are saved as "(1)" copies with their own contents.
    return report == "made by the page" &&
           test_support::read_file(folder / "server (1).bin") == "attachment server.bin";
  }));
  // The files that were there before are left as they were.
  EXPECT_EQ(test_support::read_file(folder / "report.txt"), "mine");
  EXPECT_EQ(test_support::read_file(folder / "server.bin"), "mine");
  // The folder holds exactly the two originals and the two copies.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"report.txt", "report (1).txt", "server.bin",
                                          "server (1).bin"}));
}

TEST_F(Guard, TheCookieStoreIsTheUsersAlone) {
  // In the existed case the folder and the file are made first with wider modes, 0755 and 0644,
  // and the app must narrow them.
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "made wider before" : "new");
    // Each case has a fresh home, so the new case starts with no folder.
    Home own;
    const fs::path folder = own.data() / "weft_e2e_app";
    if (existed) {
      fs::create_directories(folder);
      std::ofstream(folder / "cookies.sqlite");
      fs::permissions(folder, fs::perms(0755));
      fs::permissions(folder / "cookies.sqlite", fs::perms(0644));
    }
    auto app =
        start_app(own, WEFT_E2E_APP, {"--site", site.origin(), "--open", page("/guard/ways.html")});
    ASSERT_TRUE(app->wait_for_event("page_load", {{"kind", "finished"}}));
    // After the first finished load the folder is 0700 and the cookie file 0600.
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "cookies.sqlite"), 0600u);
  }
}

}  // namespace
}  // namespace weft::e2e
