// What outside input can make of the app log: every line one event, no password of
// an address and no sign-in secret in it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "desktop/deep_links.hpp"
#include "desktop/desktop.hpp"
#include "fixture.hpp"
#include "sign_in/sign_in.hpp"
#include "test_support/files.hpp"

namespace halvorine {
namespace {

using testing::ShellTest;

class LogEntries : public ShellTest {
 protected:
  void hand_over_link(const std::string& link) {
    on_second_instance(app(), {"/usr/bin/halvorine", link}, "/somewhere");
    backend().run_until_idle();
  }
  // As a click asks for it: a page without one would wait its turn.
  void request_new_window(const std::string& target) {
    backend().user_input("main");
    backend().request_new_window("main", target);
    backend().run_until_idle();
  }
  // Every physical line of the log starts an entry of its own.
  void expect_one_event_per_line() const {
    for (const std::string& line : testing::read_lines(log_path())) {
      EXPECT_TRUE(std::regex_search(line, std::regex("^[0-9]+ \\[app\\] "))) << line;
    }
  }
};

TEST(EscapeLogText, ControlCharactersAndLineSeparators) {
  struct Case {
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain text, é and \\n as typed", "plain text, é and \\n as typed"},
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"\x1f\x7f", "\\x1f\\x7f"},
      {"line\xE2\x80\xA8separator", "line\\u2028separator"},
      {"paragraph\xE2\x80\xA9separator", "paragraph\\u2029separator"},
      // Other characters of the same lead bytes stay; a cut-off one is no text.
      {"\xE2\x80\xA6 \xE2\x80", "\xE2\x80\xA6 \\xe2\\x80"},
      {"\xC2\x85 next line", "\xC2\x85 next line"},
      // Every byte that isn't part of valid UTF-8 is written as its value.
      {"a\xFF"
       "b\xFE",
       "a\\xffb\\xfe"},
      {"\x80 stray continuation", "\\x80 stray continuation"},
      {"\xC3( lead without its continuation", "\\xc3( lead without its continuation"},
      {"\xC0\xAF overlong slash", "\\xc0\\xaf overlong slash"},
      {"\xE0\x80\xAF overlong three", "\\xe0\\x80\\xaf overlong three"},
      {"\xED\xA0\x80 surrogate", "\\xed\\xa0\\x80 surrogate"},
      {"\xF4\x90\x80\x80 past U+10FFFF", "\\xf4\\x90\\x80\\x80 past U+10FFFF"},
      {"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xED\x9F\xBF",
       "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xED\x9F\xBF"},
      {"\xF0\x9F\x98", "\\xf0\\x9f\\x98"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escape_log_text(c.text), c.written);
    EXPECT_EQ(
        log_line(std::chrono::system_clock::time_point(std::chrono::seconds(5)), "app", c.text),
        "5 [app] " + c.written + "\n");
  }
}

TEST_F(LogEntries, ALinkCantForgeALine) {
  open_window("main", "https://site.test/dashboard");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"halvorine://open?path=/p/x%0A1700000000%20[app]%20forged",
       "opening /p/x\\n1700000000 [app] forged"},
      {"halvorine://open?path=/p/x%0D%0A0%20[app]%20forged", "opening /p/x\\r\\n0 [app] forged"},
      {"halvorine://open?path=/p/x%E2%80%A80%20[app]%20forged",
       "opening /p/x\\u20280 [app] forged"},
      {"halvorine://open?path=/p/%1B%5B2K%7F", "opening /p/\\x1b[2K\\x7f"},
  };
  std::vector<std::string> logged;
  for (const auto& [link, message] : cases) {
    SCOPED_TRACE(link);
    hand_over_link(link);
    logged.push_back(message);
  }
  expect_one_event_per_line();
  EXPECT_EQ(log_messages(), logged);
}

// A link can be a megabyte long, and a script can hand the same one over and
// over: the log keeps a slot of each and counts the repeats.
TEST_F(LogEntries, ALinkCantMakeTheLogHuge) {
  open_window("main", "https://site.test/dashboard");
  const std::string huge = "/p/" + std::string(1 << 20, 'a');
  const std::string opening_huge = "opening " + huge;
  hand_over_link("halvorine://open?path=" + huge);
  for (int i = 0; i < 3; ++i) hand_over_link("halvorine://open?path=/p/again");
  hand_over_link("halvorine://open?path=/p/other");
  expect_one_event_per_line();
  const std::vector<std::string> messages = log_messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], opening_huge.substr(0, 4096) + "\xE2\x80\xA6 [" +
                             std::to_string(opening_huge.size() - 4096) + " bytes cut]")
      << messages[0].size();
  EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()),
            (std::vector<std::string>{"opening /p/again", "last message repeated 2 more times",
                                      "opening /p/other"}));
}

TEST_F(LogEntries, FaultMessageStaysOnTheLineAfterItsLocation) {
  const weft::FaultHook hook = log_panic(app(), nullptr);
  hook(weft::FaultInfo{"boom\n1700000000 [app] forged", "src/x.cpp", 3, 7});
  hook(weft::FaultInfo{std::nullopt, "src/\ny.cpp", 4, 1});
  const std::vector<std::string> lines = testing::read_lines(log_path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" [app] panic: panicked at src/x.cpp:3:7:"), std::string::npos);
  EXPECT_EQ(lines[1], "boom\\n1700000000 [app] forged");
  EXPECT_NE(lines[2].find(" [app] panic: panicked at src/\\ny.cpp:4:1"), std::string::npos);
}

TEST_F(LogEntries, PasswordsOfAddressesAreMasked) {
  open_window("main", "https://site.test/dashboard");
  // One at a time, so that the browser's lines come in this order.
  request_new_window("https://user:secretpw@other.test/a?b#c");
  ASSERT_EQ(opened_in_browser(1).size(), 1u);
  request_new_window("ftp://user:secretpw@files.test/x");
  request_new_window("https://:secretpw@other.test/");
  ASSERT_EQ(opened_in_browser(2).size(), 2u);
  request_new_window("https://user@other.test/");
  ASSERT_EQ(opened_in_browser(3).size(), 3u);
  hand_over_link("halvorine://user:secretpw@something/?x=1");
  setenv("PATH", (temp() / "nowhere").c_str(), 1);  // no browser
  request_new_window("https://user:secretpw@other.test/again");
  const std::vector<std::string> messages = log_messages();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0], "opened https://user:***@other.test/a?b#c in the browser");
  EXPECT_EQ(messages[1], "not opening ftp://user:***@files.test/x");
  EXPECT_EQ(messages[2], "opened https://:***@other.test/ in the browser");
  EXPECT_EQ(messages[3], "opened https://user@other.test/ in the browser");
  EXPECT_EQ(messages[4],
            "ignored a link that isn't the app's: halvorine://user:***@something/?x=1");
  EXPECT_EQ(messages[5].rfind("couldn't open https://user:***@other.test/again: ", 0), 0u)
      << messages[5];
  EXPECT_EQ(test_support::read_file(log_path()).find("secretpw"), std::string::npos);
  // The browser still gets the whole address.
  EXPECT_EQ(
      opened_in_browser(3),
      (std::vector<std::string>{"https://user:secretpw@other.test/a?b#c",
                                "https://:secretpw@other.test/", "https://user@other.test/"}));
}

TEST_F(LogEntries, NoSignInCodeOrStateReachesTheLog) {
  open_window("main", "https://site.test/dashboard");
  const std::string state = desktop().sign_in.start();
  const std::string code = "code-" + std::string(28, 'k');  // 33 bytes: too long
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"halvorine://auth?code=" + code + "&state=" + state,
       "ignored a link that isn't the app's: halvorine://auth?code=***&state=***"},
      {"halvorine://auth?state=" + state + "&c%6Fde=" + code + "&x=1&code",
       "ignored a link that isn't the app's: halvorine://auth?state=***&c%6Fde=***&x=1&code"},
      {"halvorine://auth?code=&state=" + state + "&state=" + state,
       "ignored a link that isn't the app's: halvorine://auth?code=***&state=***&state=***"},
      {"halvorine://user:" + state + "@auth?code=" + code,
       "ignored a link that isn't the app's: halvorine://user:***@auth?code=***"},
      {"halvorine://auth?code=good&state=" + state, "sign-in: the browser handed a code back"},
      {"halvorine://auth?code=good&state=" + std::string(64, '0'),
       "sign-in: ignored a code for a sign-in this app didn't start"},
  };
  std::vector<std::string> logged;
  for (const auto& [link, message] : cases) {
    SCOPED_TRACE(link);
    hand_over_link(link);
    logged.push_back(message);
  }
  EXPECT_EQ(log_messages(), logged);
  const std::string log = test_support::read_file(log_path());
  for (const std::string& secret : {state, code, std::string("good")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace halvorine
