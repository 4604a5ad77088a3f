// The members of window.halvorineApp that the dashboard's own run leaves out,
// called through the app itself under a display, against the local test Site:
// each must reach its own command, which shows in what it answers or does.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "page_fixture.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::Display;
using weft::e2e::json;
using weft::e2e::Process;

// `text` with every byte but letters, digits and those of `keep` percent-encoded.
std::string encoded(const std::string& text, std::string_view keep) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

json ok(json value) {
  return {{"ok", true}, {"value", std::move(value)}};
}

class BridgeE2e : public ShellRestE2e {
 protected:
  void SetUp() override {
    ShellRestE2e::SetUp();
    if (IsSkipped()) return;
    // No companion, and no service of one, in the test's home.
    environment_["LOCALAPPDATA"] = (home_.root() / "local").string();
    display_.emplace();
  }

  struct Called {
    Process* app;
    unsigned long window;
    json report;
  };
  /// Starts the app on the dashboard with `query`; its window, found before the
  /// page can change it, and the page's report.
  std::optional<Called> open_dashboard(const std::string& query) {
    std::string encoded;
    for (const char c : "/dashboard?" + query) {
      if (c == '/' || c == '?' || c == '=' || c == ',' || c == '&') {
        static const char hex[] = "0123456789ABCDEF";
        encoded += '%';
        encoded += hex[static_cast<unsigned char>(c) >> 4];
        encoded += hex[static_cast<unsigned char>(c) & 15];
      } else {
        encoded += c;
      }
    }
    Process& app = start_app({"halvorine://open?path=" + encoded});
    const auto window = display_->wait_for_window(app.pid());
    if (!window) return std::nullopt;
    const json report = dashboard_report(site_, kSite + "/dashboard?" + query);
    if (report.is_null()) return std::nullopt;
    return Called{&app, *window, report};
  }

  void close(const Called& called) {
    display_->request_close(called.window);
    EXPECT_EQ(called.app->wait_exit(), 0);
  }

  std::optional<Display> display_;
};

TEST_F(BridgeE2e, AuthStateGivesTheStateOfTheSignInStarted) {
  const auto called = open_dashboard("call=auth.start,auth.state,auth.take");
  ASSERT_TRUE(called);
  const json& calls = called->report["calls"];
  ASSERT_EQ(calls.size(), 3u) << calls;
  EXPECT_EQ(calls[0], ok(nullptr));
  ASSERT_EQ(calls[1]["ok"], true) << calls[1];
  ASSERT_TRUE(calls[1]["value"].is_string()) << calls[1];
  // Nothing has come back from the browser yet.
  EXPECT_EQ(calls[2], ok(nullptr));
  // The state is the one the browser was sent with.
  const auto browser = opened_in_browser();
  ASSERT_TRUE(browser);
  const std::string state = calls[1]["value"];
  EXPECT_NE(browser->find("state=" + state), std::string::npos) << *browser << " " << state;
  close(*called);
}

TEST_F(BridgeE2e, ConnectMembersReachTheirCommands) {
  const auto called = open_dashboard("call=connect.status,connect.open");
  ASSERT_TRUE(called);
  EXPECT_EQ(called->report["calls"],
            json({ok("missing"),
                  {{"ok", false}, {"value", "Halvorine Connect isn't on this computer"}}}));
  close(*called);
}

TEST_F(BridgeE2e, WindowMembersChangeTheWindow) {
  using State = Display::State;
  const std::pair<std::string, bool (*)(const State&)> cases[] = {
      {"window.toggleMaximize", [](const State& state) { return state.maximized; }},
      {"window.minimize", [](const State& state) { return state.iconic; }},
  };
  for (const auto& [member, changed] : cases) {
    SCOPED_TRACE(member);
    const auto called = open_dashboard("call=" + member);
    ASSERT_TRUE(called);
    EXPECT_EQ(called->report["calls"], json({ok(nullptr)}));
    EXPECT_TRUE(display_->wait_for_state(called->window, changed));
    close(*called);
  }
}

TEST_F(BridgeE2e, ASitePageWithUserInformationInItsAddressGetsTheBridgeAndItsAnswers) {
  // A Site page sends its window to the dashboard under an address with a user
  // name and password; it is still a page of the Site's origin.
  const std::string dashboard =
      "http://user:pw@127.0.0.1:" + std::to_string(kPort) + "/dashboard?call=window.isMaximized";
  const std::string link = "halvorine://open?path=" +
                           encoded("/p/src/windows/go.html?to=" + encoded(dashboard, ""), "/._");
  Process& app = start_app({link});
  const auto window = display_->wait_for_window(app.pid());
  ASSERT_TRUE(window);
  // The document's own address leaves the user information out.
  const json report = dashboard_report(site_, kSite + "/dashboard?call=window.isMaximized");
  ASSERT_FALSE(report.is_null()) << site_.results().dump();
  EXPECT_EQ(report["bridge"], "object");
  EXPECT_EQ(report["answers"]["ready"], ok(nullptr));
  EXPECT_EQ(report["calls"], json({ok(false)}));
  close({&app, *window, report});
}

TEST_F(BridgeE2e, APageTheSiteMadeItselfGetsTheBridgeAndItsAnswers) {
  Process& app = start_app({open_page("src/bridge/made_page.html")});
  const auto window = display_->wait_for_window(app.pid());
  ASSERT_TRUE(window);
  const std::vector<json> reports = page_results("bridge_made_page", "");
  ASSERT_EQ(reports.size(), 1u) << site_.results().dump();
  const json& report = reports.front();
  EXPECT_EQ(report["address"], "blob:");
  EXPECT_EQ(report["origin"], kSite);
  EXPECT_EQ(report["bridge"], "object");
  EXPECT_EQ(report["answers"]["ready"], ok(nullptr));
  EXPECT_EQ(report["answers"]["maximized"], ok(false));
  display_->request_close(*window);
  EXPECT_EQ(app.wait_exit(), 0);
}

TEST_F(BridgeE2e, InstallWithNoUpdateWaitingEndsTheApp) {
  const auto called = open_dashboard("install=1");
  ASSERT_TRUE(called);
  EXPECT_EQ(called->app->wait_exit(), 0);
}

}  // namespace
}  // namespace halvorine::e2e
