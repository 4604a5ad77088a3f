#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/deep_links.hpp"
#include "fixture.hpp"
#include "sign_in/sign_in.hpp"

namespace halvorine {
namespace {

using testing::ShellTest;
using weft::WindowOp;

const std::vector<WindowOp> kFocused = {WindowOp::Unminimize, WindowOp::Show, WindowOp::SetFocus};
const std::vector<WindowOp> kUnminimizedAndFocused = {WindowOp::Unminimize, WindowOp::SetFocus};
const std::string kSignInEvent = R"(window.dispatchEvent(new Event("halvorine-app:sign-in")))";

class DeepLinks : public ShellTest {
 protected:
  void hand_over(std::vector<std::string> args) {
    on_second_instance(app(), std::move(args), "/somewhere");
    backend().run_until_idle();
  }
  void hand_over_link(const std::string& link) { hand_over({"/usr/bin/halvorine", link}); }
  std::vector<WindowOp>& ops(const std::string& label) { return backend().window(label).ops; }
};

TEST_F(DeepLinks, SecondLaunchWithoutALinkBringsTheMainWindowForward) {
  open_window("main", "https://site.test/dashboard");
  open_window("window-2", "https://site.test/p/1");
  const std::vector<std::vector<std::string>> launches = {
      {"/usr/bin/halvorine"},
      {"/usr/bin/halvorine", "halvorine://open?path=/p/1", "--extra"},
      {"/usr/bin/halvorine", "https://site.test/p/1"},
      {"/usr/bin/halvorine", "not a link"},
  };
  for (const auto& launch : launches) {
    SCOPED_TRACE(::testing::PrintToString(launch));
    ops("main").clear();
    hand_over(launch);
    EXPECT_EQ(ops("main"), kFocused);
  }
  EXPECT_TRUE(ops("window-2").empty());
  EXPECT_EQ(backend().labels(), (std::vector<std::string>{"main", "window-2"}));
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(DeepLinks, WithoutMainAnyOpenWindowComesForward) {
  EXPECT_EQ(focus_main_window(app()), std::nullopt);
  open_window("main", "https://site.test/dashboard");
  open_window("window-2", "https://site.test/p/1");
  ASSERT_TRUE(weft::Window(app(), "main").destroy());
  backend().run_until_idle();

  const std::optional<weft::Window> focused = focus_main_window(app());
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->label(), "window-2");
  EXPECT_EQ(ops("window-2"), kFocused);
}

TEST_F(DeepLinks, WindowInItsGracefulCloseIsShownAgain) {
  open_window("main", "https://site.test/dashboard");
  open_window("window-2", "https://site.test/p/1");
  ASSERT_FALSE(backend().request_close("main"));
  ASSERT_FALSE(backend().window("main").state.visible);
  ops("main").clear();
  hand_over({"/usr/bin/halvorine"});
  EXPECT_EQ(ops("main"), kFocused);
  EXPECT_TRUE(backend().window("main").state.visible);
}

TEST_F(DeepLinks, OpenLinkForThePageOfAClosingWindowOpensItsOwn) {
  open_window("main", "https://site.test/dashboard");
  ASSERT_FALSE(backend().request_close("main"));
  ops("main").clear();
  hand_over_link("halvorine://open?path=/dashboard");
  EXPECT_TRUE(ops("main").empty());
  EXPECT_FALSE(backend().window("main").state.visible);
  EXPECT_EQ(backend().labels(), (std::vector<std::string>{"main", "window-2"}));
}

TEST_F(DeepLinks, LinkOfTheAppSchemeThatIsNotValidIsOnlyLogged) {
  open_window("main", "https://site.test/dashboard");
  open_window("window-2", "https://site.test/x");
  hand_over_link("halvorine://something");
  hand_over_link("HALVORINE://open?path=/nope");
  hand_over_link("halvorine://auth?code=c&state=short");
  hand_over_link("halvorine://open?path=/p/../../x");
  EXPECT_TRUE(ops("main").empty());
  EXPECT_TRUE(ops("window-2").empty());
  EXPECT_EQ(backend().labels(), (std::vector<std::string>{"main", "window-2"}));
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{
                "ignored a link that isn't the app's: halvorine://something",
                "ignored a link that isn't the app's: halvorine://open?path=/nope",
                "ignored a link that isn't the app's: halvorine://auth?code=***&state=***",
                "ignored a link that isn't the app's: halvorine://open?path=/p/../../x"}));
}

TEST_F(DeepLinks, OpenLinkFocusesTheWindowThatShowsThePageExactly) {
  struct Case {
    std::string link;
    std::string shown;  // the address of the one window that must come forward
  };
  const std::vector<Case> cases = {
      {"halvorine://open?path=/p/1", "https://site.test/p/1"},
      {"halvorine://open?path=%2Fdashboard%3Ftab%3D2", "https://site.test/dashboard?tab=2"},
      {"halvorine://open?path=/p/a/../b", "https://site.test/p/b"},
      {"halvorine://open?path=/welcome%23top", "https://site.test/welcome#top"},
  };
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    labels.push_back(i == 0 ? "main" : "window-" + std::to_string(i + 1));
    open_window(labels.back(), cases[i].shown);
  }
  open_window("window-9", "https://site.test/dashboard");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].link);
    for (const std::string& label : backend().labels()) ops(label).clear();
    hand_over_link(cases[i].link);
    for (const std::string& label : backend().labels()) {
      EXPECT_EQ(ops(label), label == labels[i] ? kUnminimizedAndFocused : std::vector<WindowOp>{})
          << label;
    }
  }
  EXPECT_EQ(backend().labels().size(), cases.size() + 1) << "a window was opened";
}

TEST_F(DeepLinks, OpenLinkForAPageNoWindowShowsOpensOne) {
  open_window("main", weft::asset_url("index.html"));  // still on the start page
  hand_over_link("halvorine://open?path=/dashboard#fragment-of-the-link");
  EXPECT_EQ(backend().labels(), (std::vector<std::string>{"main", "window-2"}));
  const auto& scripts = backend().window("window-2").settings.initialization_scripts;
  ASSERT_FALSE(scripts.empty());
  EXPECT_NE(scripts.front().find("\"https://site.test/dashboard\""), std::string::npos);
  EXPECT_TRUE(ops("main").empty());
  EXPECT_EQ(log_messages(), std::vector<std::string>{"opening /dashboard"});
}

TEST_F(DeepLinks, AcceptedSignInBringsMainForwardAndTellsTheSitesPages) {
  open_window("main", "https://site.test/dashboard");
  open_window("window-2", weft::asset_url("index.html"));
  const std::string state = desktop().sign_in.start();

  hand_over_link("halvorine://auth?code=secret-code&state=" + state);
  EXPECT_EQ(ops("main"), kFocused);
  EXPECT_EQ(backend().window("main").scripts, std::vector<std::string>{kSignInEvent});
  EXPECT_TRUE(backend().window("window-2").scripts.empty());
  const std::optional<SignInResult> result = desktop().sign_in.take_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->code, "secret-code");
  EXPECT_EQ(result->state, state);
  EXPECT_EQ(log_messages(), std::vector<std::string>{"sign-in: the browser handed a code back"});
}

TEST_F(DeepLinks, RefusedSignInChangesNothing) {
  open_window("main", "https://site.test/dashboard");
  const std::string other(64, 'a');
  hand_over_link("halvorine://auth?code=secret-code&state=" + other);  // nothing started
  const std::string state = desktop().sign_in.start();
  std::string upper = state;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper != state) hand_over_link("halvorine://auth?code=secret-code&state=" + upper);
  hand_over_link("halvorine://auth?code=secret-code&state=" + other);

  EXPECT_TRUE(ops("main").empty());
  EXPECT_TRUE(backend().window("main").scripts.empty());
  EXPECT_EQ(desktop().sign_in.take_result(), std::nullopt);
  // Each refusal counts; the repeats are told before the next entry.
  log_app(desktop(), "next");
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"sign-in: ignored a code for a sign-in this app didn't start",
                                      upper != state ? "last message repeated 2 more times"
                                                     : "last message repeated 1 more time",
                                      "next"}));
}

}  // namespace
}  // namespace halvorine
