// The app itself under a display, against the local test Site and a second
// server on loopback that records every request: what a frame of that server
// gets out of its window (the browser, the download folder) with and without
// the user's real click, made by the window manager's pointer (xdotool).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "page_fixture.hpp"
#include "test_support/files.hpp"

namespace halvorine::e2e {
namespace {

namespace fs = std::filesystem;
using weft::e2e::Display;
using weft::e2e::json;
using weft::e2e::Process;
using weft::e2e::Site;

// Where flood.html puts what the test clicks, in the window.
struct Spot {
  int x, y;
};
constexpr Spot kFrame{300, 150};
constexpr Spot kOutsideLink{300, 425};
constexpr Spot kMarkerLink{300, 625};

struct Flood {
  std::string mode;
  bool click_frame;
  // Pages of the frame that may reach the browser, and files of it that may
  // reach the download folder.
  std::size_t max_opens;
  std::size_t max_files;
};

void PrintTo(const Flood& flood, std::ostream* out) {
  *out << flood.mode;
}

class FloodE2e : public ShellRestE2e, public ::testing::WithParamInterface<Flood> {
 protected:
  void SetUp() override {
    ShellRestE2e::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(downloads());
    fs::create_directories(home_.config());
    std::ofstream(home_.config() / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
  }

  fs::path downloads() const { return home_.root() / "downloads"; }

  void click(unsigned long window, Spot spot) {
    ASSERT_EQ(weft::e2e::run({"xdotool", "mousemove", "--window", std::to_string(window),
                              std::to_string(spot.x), std::to_string(spot.y), "click", "1"}),
              0);
  }

  // The addresses the app sent to the browser, as its log says, in order.
  std::vector<std::string> opened_per_log() const {
    std::vector<std::string> opened;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
      const auto start = line.find(" [app] opened ");
      const auto end = line.rfind(" in the browser");
      if (start == std::string::npos || end == std::string::npos) continue;
      const auto from = start + std::string(" [app] opened ").size();
      opened.push_back(line.substr(from, end - from));
    }
    return opened;
  }

  Site other_;
};

TEST_P(FloodE2e, AFrameGetsOneOutsideActionPerClickAndTheSiteItsOwn) {
  const Flood& flood = GetParam();
  const std::string port = std::to_string(other_.port());
  Process& app =
      start_app({open_page("src/windows/flood.html?mode=" + flood.mode + "%26port=" + port)});
  const auto frame_said = [&](const std::string& event) {
    return site_.wait_for_result([&](const json& r) {
      return r.value("page", "") == "flood-frame" && r.value("event", "") == event;
    });
  };
  ASSERT_TRUE(frame_said("ready"));
  Display display;
  const auto window = display.wait_for_window(app.pid());
  ASSERT_TRUE(window);
  if (flood.click_frame) click(*window, kFrame);
  ASSERT_TRUE(frame_said("done"));

  // The Site's own link to an outside page, clicked: it goes to the browser at
  // once, whatever the frame did. Once the log says so, the frame's requests
  // before it have all been judged.
  const std::string outside = "http://localhost:" + port + "/site-link";
  click(*window, kOutsideLink);
  ASSERT_TRUE(logged("opened " + outside + " in the browser")) << log();
  std::vector<std::string> opened = opened_per_log();
  ASSERT_EQ(opened.back(), outside);
  opened.pop_back();
  EXPECT_LE(opened.size(), flood.max_opens) << log();
  // The browser got just what the log says.
  const auto browser = weft::e2e::wait_for_file(browser_file(), [&](const std::string& text) {
    return weft::e2e::whole_lines(text).size() >= opened.size() + 1;
  });
  ASSERT_TRUE(browser);
  EXPECT_EQ(weft::e2e::whole_lines(*browser).size(), opened.size() + 1);
  if (flood.mode == "nav") {
    // What was dropped is counted, not written down page by page.
    EXPECT_TRUE(weft::e2e::wait_for_file(log_file(), [](const std::string& text) {
      return text.find(
                 "more pages from window main in the browser: at most one every 5 "
                 "seconds without a click or key press\n") != std::string::npos;
    }));
  }

  // The Site's own file, through its main frame: every download of the frame
  // before it has been decided once it is there.
  click(*window, kMarkerLink);
  ASSERT_TRUE(weft::e2e::wait_for_file(downloads() / "marker.txt", [](const std::string& text) {
    return text == "attachment marker.txt";
  }));
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(downloads())) {
    if (entry.path().filename() != "marker.txt") files.insert(entry.path().filename().string());
  }
  EXPECT_LE(files.size(), flood.max_files) << ::testing::PrintToString(files);
  std::cout << flood.mode << ": " << opened.size() << " pages of the frame in the browser, "
            << files.size() << " files of it in the download folder\n";
  if (flood.mode == "download") {
    EXPECT_EQ(files, std::set<std::string>{"flood.bin"});
    EXPECT_EQ(test_support::read_file(downloads() / "flood.bin"), "attachment flood.bin");
    const auto requests = other_.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /attachment/flood.bin"), 41);
  }
}

// Without a click the frame sends its window elsewhere every 100 ms for 10
// seconds: one page per 5 seconds; one click in it and its 30 navigations and 10
// window.open calls: one page; one click on its link and 40 loads of that file
// without one: one file; no flood: only the Site's own.
INSTANTIATE_TEST_SUITE_P(Floods, FloodE2e,
                         ::testing::Values(Flood{"nav", false, 3, 0}, Flood{"click", true, 1, 0},
                                           Flood{"download", true, 0, 1},
                                           Flood{"none", false, 0, 0}),
                         [](const ::testing::TestParamInfo<Flood>& info) {
                           return info.param.mode;
                         });

}  // namespace
}  // namespace halvorine::e2e
