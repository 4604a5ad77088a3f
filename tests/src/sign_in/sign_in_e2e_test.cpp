// The app itself, under a display, against the local test Site: a browser
// sign-in that comes back as a link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_fixture.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::json;
using weft::e2e::Process;
using weft::e2e::Site;
using namespace std::chrono_literals;

TEST_F(ShellRestE2e, BrowserSignInComesBackThroughALaterLaunch) {
  start_app({open_page("src/sign_in/sign_in.html")});
  ASSERT_FALSE(page_results("shell_rest_sign_in", "started").empty());
  const auto whole = opened_in_browser();
  ASSERT_TRUE(whole) << "the browser was given nothing";
  const std::string opened = *whole + "\n";
  const std::string prefix = kSite + "/desktop/sign-in?state=";
  const std::string suffix = "&scheme=halvorine\n";
  ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
  ASSERT_EQ(opened.size(), prefix.size() + 64 + suffix.size()) << opened;
  const std::string state = opened.substr(prefix.size(), 64);
  ASSERT_EQ(opened.substr(prefix.size() + 64), suffix);

  // A hand-back for a sign-in this app didn't start changes nothing; the right
  // one reaches the page, which takes the result.
  EXPECT_EQ(start_app({"halvorine://auth?code=wrong&state=" + std::string(64, 'a')}).wait_exit(),
            0);
  EXPECT_EQ(start_app({"halvorine://auth?code=the+code&state=" + state}).wait_exit(), 0);
  const std::vector<json> signed_in = page_results("shell_rest_sign_in", "signed-in");
  ASSERT_EQ(signed_in.size(), 1u);
  EXPECT_EQ(signed_in.front()["result"], json({{"code", "the code"}, {"state", state}}));

  EXPECT_TRUE(logged("sign-in: opening the browser")) << log();
  EXPECT_TRUE(logged("sign-in: ignored a code for a sign-in this app didn't start")) << log();
  EXPECT_TRUE(logged("sign-in: the browser handed a code back")) << log();
  EXPECT_EQ(log().find(state), std::string::npos) << "the state reached the log";
  EXPECT_EQ(log().find("the code"), std::string::npos) << "the code reached the log";
}

}  // namespace
}  // namespace halvorine::e2e
