#include <gtest/gtest.h>

#include <stdlib.h>
#include <set>
#include <string>

#include "bridge/commands.hpp"
#include "bridge/dispatch.hpp"
#include "desktop/deep_links.hpp"
#include "fixture.hpp"
#include "links/links.hpp"
#include "sign_in/sign_in.hpp"

namespace halvorine {
namespace {

using testing::ShellTest;

bool is_lower_hex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(SignInSlots, StartGivesAFreshHexStateAndDropsAnUntakenResult) {
  SignIn slots;
  EXPECT_EQ(slots.pending_state(), std::nullopt);
  EXPECT_EQ(slots.take_result(), std::nullopt);

  const std::string first = slots.start();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_TRUE(is_lower_hex(first)) << first;
  EXPECT_EQ(slots.pending_state(), first);
  ASSERT_TRUE(slots.accept("code", first));

  const std::string second = slots.start();
  EXPECT_NE(second, first);
  EXPECT_EQ(slots.take_result(), std::nullopt) << "an untaken result survived a start";
  EXPECT_FALSE(slots.accept("code", first)) << "the earlier sign-in's state passed";
}

TEST(SignInSlots, StatesDoNotRepeat) {
  SignIn slots;
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) seen.insert(slots.start());
  EXPECT_EQ(seen.size(), 64u);
}

TEST(SignInSlots, AcceptOnlyTheExactPendingState) {
  SignIn slots;
  EXPECT_FALSE(slots.accept("code", std::string(64, 'a'))) << "accepted while idle";
  EXPECT_EQ(slots.take_result(), std::nullopt);

  const std::string state = slots.start();
  std::string upper = state;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& wrong :
       {upper, state.substr(0, 63), state + "0", std::string(64, '0'), std::string()}) {
    if (wrong == state) continue;
    EXPECT_FALSE(slots.accept("code", wrong)) << wrong;
  }
  EXPECT_EQ(slots.take_result(), std::nullopt);
  EXPECT_EQ(slots.pending_state(), state);
}

TEST(SignInSlots, RepeatedHandBackReplacesTheResultAndTakeEmptiesIt) {
  SignIn slots;
  const std::string state = slots.start();
  ASSERT_TRUE(slots.accept("first", state));
  ASSERT_TRUE(slots.accept("second", state));

  const std::optional<SignInResult> taken = slots.take_result();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->code, "second");
  EXPECT_EQ(taken->state, state);
  EXPECT_EQ(slots.take_result(), std::nullopt);
  EXPECT_EQ(slots.pending_state(), state) << "taking must not end the sign-in";
}

TEST(SignInSlots, ResultIsCodeThenStateWithEscapes) {
  EXPECT_EQ(serialize_sign_in_result({"a\"b\\c\n", "s"}).dump(),
            R"({"code":"a\"b\\c\n","state":"s"})");
}

class SignInCommands : public ShellTest {};

TEST_F(SignInCommands, NothingBeforeAStart) {
  const weft::Window page = open_window("main", "https://site.test/dashboard");
  EXPECT_EQ(app_sign_in_state(app(), page).value(), nullptr);
  EXPECT_EQ(app_sign_in_take(app(), page).value(), nullptr);
}

TEST_F(SignInCommands, StartOpensTheSignInPageAndNeverLogsTheState) {
  const weft::Window page = open_window("main", "https://site.test/dashboard");
  ASSERT_EQ(app_sign_in_start(app(), page).value(), nullptr);

  const nlohmann::json state = app_sign_in_state(app(), page).value();
  ASSERT_TRUE(state.is_string());
  const std::string text = state.get<std::string>();
  EXPECT_EQ(text.size(), 64u);
  EXPECT_TRUE(is_lower_hex(text));
  EXPECT_EQ(opened_in_browser(1),
            std::vector<std::string>{"https://site.test/desktop/sign-in?state=" + text +
                                     "&scheme=halvorine"});
  EXPECT_EQ(log_messages(), std::vector<std::string>{"sign-in: opening the browser"});
}

TEST_F(SignInCommands, AcceptedHandBackIsTakenOnce) {
  const weft::Window page = open_window("main", "https://site.test/dashboard");
  ASSERT_TRUE(app_sign_in_start(app(), page));
  const std::string state = app_sign_in_state(app(), page).value().get<std::string>();
  ASSERT_TRUE(desktop().sign_in.accept("the code", state));

  EXPECT_EQ(app_sign_in_take(app(), page).value().dump(),
            R"({"code":"the code","state":")" + state + R"("})");
  EXPECT_EQ(app_sign_in_take(app(), page).value(), nullptr);
  EXPECT_EQ(app_sign_in_state(app(), page).value(), state);
}

TEST_F(SignInCommands, BrowserThatCantStartFailsTheStartButKeepsTheState) {
  const weft::Window page = open_window("main", "https://site.test/dashboard");
  setenv("PATH", (temp() / "home").c_str(), 1);  // no xdg-open there

  const Answer answer = app_sign_in_start(app(), page);
  ASSERT_FALSE(answer);
  const std::optional<std::string> state = desktop().sign_in.pending_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(answer.error(), "couldn't open https://site.test/desktop/sign-in?state=" + *state +
                                "&scheme=halvorine: No such file or directory (os error 2)");
  EXPECT_EQ(log_messages(), std::vector<std::string>{"sign-in: opening the browser"});
}

TEST_F(SignInCommands, PagesOutsideTheSiteChangeNothing) {
  const std::string state = desktop().sign_in.start();
  ASSERT_TRUE(desktop().sign_in.accept("code", state));
  const weft::Window page = open_window("main", "https://other.test/");
  for (const char* command : {"app_sign_in_start", "app_sign_in_state", "app_sign_in_take"}) {
    const Answer answer = run_ui_command(*find_command(command), app(), page);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "only the site's pages may ask");
  }
  EXPECT_EQ(desktop().sign_in.pending_state(), state);
  EXPECT_TRUE(desktop().sign_in.take_result());
  EXPECT_TRUE(log_messages().empty());
}

}  // namespace
}  // namespace halvorine
