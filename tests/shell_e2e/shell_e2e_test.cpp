// The app itself, under a display, against the local test Site: the start page,
// the Site's dashboard, the bridge, a second window, the app log, a bad Site
// address, a second launch and the start page's offline display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>

#include "http/http.hpp"
#include "processes.hpp"

namespace halvorine::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;

const std::string kPort = HALVORINE_TEST_SITE_PORT;
const std::string kSite = "http://127.0.0.1:" + kPort;

/// A fresh folder, removed again with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "halvorine-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The link that opens `path` (which may hold a query) at start-up.
std::string open_link(std::string_view path) {
  std::string link = "halvorine://open?path=";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_') {
      link += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      link += escaped;
    }
  }
  return link;
}

// Counts the screen's pixels of one colour, from a screenshot of the whole display.
std::size_t count_pixels(const std::filesystem::path& dir, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b) {
  const auto shot = dir / "screen.ppm";
  Child import({"/usr/bin/import", "-window", "root", "-depth", "8", "ppm:" + shot.string()},
               environment({}), dir, "import");
  if (import.wait() != 0) return 0;
  const std::string data = read_text(shot);
  int width = 0, height = 0, max = 0, header = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &max, &header) != 3 ||
      max != 255) {
    return 0;
  }
  std::size_t count = 0;
  const std::size_t start = static_cast<std::size_t>(header) + 1;
  for (std::size_t i = start; i + 2 < data.size(); i += 3) {
    if (static_cast<std::uint8_t>(data[i]) == r && static_cast<std::uint8_t>(data[i + 1]) == g &&
        static_cast<std::uint8_t>(data[i + 2]) == b) {
      ++count;
    }
  }
  return count;
}

// Runs an X tool to its end and gives what it wrote.
std::string run_tool(const std::filesystem::path& dir, std::vector<std::string> argv) {
  Child tool(argv, environment({}), dir, "tool");
  tool.wait();
  return tool.output();
}

class ShellE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/display.sh)";
    env_ = environment({
        {"HOME", home_.path().string()},
        {"XDG_DATA_HOME", (home_.path() / "data").string()},
        {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
        {"XDG_CACHE_HOME", (home_.path() / "cache").string()},
        {"XDG_RUNTIME_DIR", home_.path().string()},
        // The update checks go to a loopback port that refuses.
        {"HALVORINE_APP_UPDATE_URL", "https://127.0.0.1:9"},
        {"HALVORINE_UPDATE_CHANNEL", ""},
    });
  }

  void start_site() {
    site_.emplace(std::vector<std::string>{"/usr/bin/env", "python3", HALVORINE_SITE_SERVER, kPort},
                  env_, home_.path(), "site");
    ASSERT_TRUE(eventually([&] { return site_->output().find('\n') != std::string::npos; }))
        << "the test Site didn't start: " << site_->errors();
  }

  Child& start_app(std::vector<std::string> args = {}, const std::string& name = "app") {
    args.insert(args.begin(), HALVORINE_TEST_SITE_APP);
    apps_.push_back(std::make_unique<Child>(args, env_, home_.path(), name));
    return *apps_.back();
  }

  json results() const {
    auto answer = http::get(http::Request(*url::Url::parse(kSite + "/results"), {}, 5s));
    if (!answer || answer->status != 200) return json::array();
    return json::parse(answer->body, nullptr, false);
  }

  /// The first dashboard report whose address is `href`, once it came.
  json dashboard_report(const std::string& href) {
    json found;
    eventually([&] {
      for (const json& result : results()) {
        if (result.value("page", "") == "dashboard" && result.value("href", "") == href) {
          found = result;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::filesystem::path log_file() const {
    return home_.path() / "data" / "app.halvorine.desktop" / "logs" / "app.log";
  }

  TempDir home_;
  std::vector<std::string> env_;
  std::optional<Child> site_;
  std::vector<std::unique_ptr<Child>> apps_;
};

TEST_F(ShellE2e, StartPageLeadsToTheDashboardWithTheBridge) {
  start_site();
  Child& app = start_app();
  const json report = dashboard_report(kSite + "/dashboard");
  ASSERT_FALSE(report.is_null()) << app.errors();

  // The start page replaced itself: the dashboard is the only history entry.
  EXPECT_EQ(report["history"], 1);
  EXPECT_EQ(report["bridge"], "object");
  const json& description = report["description"];
  EXPECT_EQ(description["keys"],
            json({"info", "auth", "openWindow", "openExternal", "window", "updates", "connect"}));
  EXPECT_EQ(description["groups"]["auth"], json({"start", "state", "take"}));
  EXPECT_EQ(description["groups"]["window"],
            json({"minimize", "toggleMaximize", "close", "isMaximized"}));
  EXPECT_EQ(description["groups"]["updates"], json({"ready", "install"}));
  EXPECT_EQ(description["groups"]["connect"], json({"status", "open"}));
  EXPECT_EQ(description["info"],
            json({{"version", "0.1.0"}, {"platform", "windows"}, {"scheme", "halvorine"}}));
  EXPECT_EQ(description["frozen"], json({true, true, true, true, true, true}));
  EXPECT_EQ(report["tampered"], json({"0.1.0", "function", "object", "function", false}));

  const json& answers = report["answers"];
  EXPECT_EQ(answers["ready"], json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(answers["isMaximized"]["ok"], true);
  EXPECT_EQ(answers["badPath"], json({{"ok", false}, {"value", "not a page of the app: /nope"}}));
  EXPECT_EQ(answers["noPath"],
            json({{"ok", false},
                  {"value",
                   "invalid args `path` for command `app_open_window`: command app_open_window "
                   "missing required key path"}}));
  EXPECT_EQ(answers["badUrl"],
            json({{"ok", false},
                  {"value",
                   "invalid args `url` for command `app_open_external`: invalid type: integer "
                   "`5`, expected a string"}}));

  // The start page probed the Site's origin before going there.
  auto requests = http::get(http::Request(*url::Url::parse(kSite + "/requests"), {}, 5s));
  ASSERT_TRUE(requests);
  EXPECT_THAT(requests->body, HasSubstr("\"GET /favicon.ico\""));

  std::ifstream log(log_file());
  std::string start_line;
  std::getline(log, start_line);
  EXPECT_TRUE(std::regex_match(
      start_line, std::regex("[0-9]+ \\[app\\] halvorine 0\\.1\\.0 \\(weft 0\\.1\\.0\\) for " +
                             std::regex_replace(kSite, std::regex("\\."), "\\."))))
      << start_line;
}

TEST_F(ShellE2e, OpenWindowOpensWindowTwo) {
  start_site();
  Child& app = start_app({open_link("/dashboard?open=/dashboard?close=1")});
  const json main = dashboard_report(kSite + "/dashboard?open=/dashboard?close=1");
  ASSERT_FALSE(main.is_null()) << app.errors();
  EXPECT_EQ(main["answers"]["open"], json({{"ok", true}, {"value", nullptr}}));

  const json second = dashboard_report(kSite + "/dashboard?close=1");
  ASSERT_FALSE(second.is_null());
  EXPECT_EQ(second["bridge"], "object");
  // The second window closed itself; the geometry it leaves behind names its label.
  const auto geometry = home_.path() / "config" / "app.halvorine.desktop" / ".window-state.json";
  json saved;
  EXPECT_TRUE(eventually([&] {
    saved = json::parse(read_text(geometry), nullptr, false);
    return saved.is_object() && saved.contains("window-2");
  })) << saved.dump();
  EXPECT_TRUE(app.running());
}

TEST_F(ShellE2e, SecondLaunchHandsOverAndEndsWithZero) {
  start_site();
  Child& first = start_app();
  ASSERT_FALSE(dashboard_report(kSite + "/dashboard").is_null()) << first.errors();

  Child& second = start_app({}, "second");
  EXPECT_EQ(second.wait(), 0) << second.errors();
  EXPECT_TRUE(first.running());
  // The second launch logged nothing: the only start line is the first one's.
  const std::string log = read_text(log_file());
  EXPECT_EQ(log.find("halvorine 0.1.0"), log.rfind("halvorine 0.1.0")) << log;
}

TEST_F(ShellE2e, BadSiteAddressEndsWithCodeOne) {
  Child bad({HALVORINE_BAD_SITE_APP}, env_, home_.path(), "bad");
  EXPECT_EQ(bad.wait(), 1);
  EXPECT_EQ(bad.errors(), "Halvorine can't start: the site's URL (ftp://127.0.0.1:" + kPort +
                              ") isn't a web page\n");
  EXPECT_FALSE(std::filesystem::exists(log_file()));
}

// Reads the screen and moves the pointer: runs with no other test's windows about.
using ShellScreenE2e = ShellE2e;

TEST_F(ShellScreenE2e, StartPageWaitsOfflineThenGoesToTheSite) {
  Child& app = start_app();
  // The offline display's "Try again" button is the only thing of its colour.
  EXPECT_TRUE(eventually([&] { return count_pixels(home_.path(), 0x22, 0x22, 0x22) > 600; }))
      << app.errors();
  EXPECT_TRUE(app.running());

  // The start page is a local page: its drag strip may toggle maximize.
  std::string window;
  ASSERT_TRUE(eventually([&] {
    window = run_tool(home_.path(), {"/usr/bin/xdotool", "search", "--name", "^Halvorine$"});
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));
  run_tool(home_.path(), {"/usr/bin/xdotool", "mousemove", "--window", window, "300", "20", "click",
                          "--repeat", "2", "--delay", "80", "1"});
  EXPECT_TRUE(eventually([&] {
    return run_tool(home_.path(), {"/usr/bin/xprop", "-id", window, "_NET_WM_STATE"})
               .find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
  }));

  start_site();
  const json report = dashboard_report(kSite + "/dashboard");
  ASSERT_FALSE(report.is_null()) << app.errors();
  EXPECT_EQ(report["history"], 1);
  EXPECT_EQ(report["bridge"], "object");
  EXPECT_EQ(report["answers"]["isMaximized"], json({{"ok", true}, {"value", true}}));
}

}  // namespace
}  // namespace halvorine::e2e
