/*
 * Drives the open-in-browser command through a ShellTest whose browser writes down each address it
 * is given. The tests check how addresses are normalized, which ones are refused and with what
 * text, what happens when no browser can be started, and what the logged variant writes. Each test
 * first opens a caller window on the fixture's Site dashboard, because app_open_external takes the
 * calling window.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/dispatch.hpp"
#include "fixture.hpp"

namespace halvorine {
namespace {

using testing::ShellTest;

class Browser : public ShellTest {
 protected:
  weft::Window page() { return open_window("main", "https://site.test/dashboard"); }
  // Points PATH at a directory in the temp home, so starting the browser fails with "No such file
  // or directory", as the later tests expect. It changes the process environment for the rest of
  // the test.
  void remove_browser() { setenv("PATH", (temp() / "home").c_str(), 1); }
};

TEST_F(Browser, OpensTheParsersSerialization) {
  struct Case {
    std::string given;
    std::string opened;
  };
  const std::vector<Case> cases = {
      {"https://Example.COM", "https://example.com/"},
      {"HTTP://x.test/a?b#c", "http://x.test/a?b#c"},
      {"  https://x.test/\n", "https://x.test/"},
      // Handed over as one argument, never through a shell.
      {"https://x.test/?a=$(touch y)&b;c|d", "https://x.test/?a=$(touch%20y)&b;c|d"},
  };
  const weft::Window caller = page();
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const Answer answer = app_open_external(app(), caller, c.given);
    ASSERT_TRUE(answer) << c.given << ": " << answer.error();
    EXPECT_EQ(answer.value(), nullptr);
    expected.push_back(c.opened);
    // One at a time, so that the order of the browser's lines is known.
    ASSERT_EQ(opened_in_browser(expected.size()), expected);
  }
}

TEST_F(Browser, RefusesWhatIsNotAWebAddress) {
  struct Case {
    std::string given;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "not a URL: "},
      {"/relative/path", "not a URL: /relative/path"},
      {"example.com", "not a URL: example.com"},
      {"https://", "not a URL: https://"},
      {"mailto:a@b.test", "not opening mailto:a@b.test: not a web page"},
      {"file:///etc/passwd", "not opening file:///etc/passwd: not a web page"},
      {"javascript:alert(1)", "not opening javascript:alert(1): not a web page"},
      {"WS://x.test", "not opening ws://x.test/: not a web page"},
      {"halvorine://open?path=/p", "not opening halvorine://open?path=/p: not a web page"},
  };
  const weft::Window caller = page();
  for (const Case& c : cases) {
    const Answer answer = app_open_external(app(), caller, c.given);
    ASSERT_FALSE(answer) << c.given;
    EXPECT_EQ(answer.error(), c.error);
  }
  // The browser's next line is this one: nothing went to it before.
  ASSERT_TRUE(app_open_external(app(), caller, "https://x.test/"));
  EXPECT_EQ(opened_in_browser(1), std::vector<std::string>{"https://x.test/"});
}

TEST_F(Browser, ReportsABrowserThatCantStart) {
  const weft::Window caller = page();
  remove_browser();
  const Answer answer = app_open_external(app(), caller, "https://x.test/a");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "couldn't open https://x.test/a: No such file or directory (os error 2)");
}

TEST_F(Browser, PagesOutsideTheSiteAreRefused) {
  const weft::Window caller = open_window("main", "https://other.test/");
  const Command& open_external = *find_command("app_open_external");
  // run_ui_command applies the Site guard before the command itself. Even the empty address, which
  // app_open_external alone answers with "not a URL: ", gets the guard's refusal here.
  const Answer answer = run_ui_command(open_external, app(), caller, "https://x.test/");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "only the site's pages may ask");
  EXPECT_EQ(run_ui_command(open_external, app(), caller, "").error(),
            "only the site's pages may ask");
}

TEST_F(Browser, LoggedOpeningWritesTheOutcome) {
  open_in_browser_logged(app(), url::Url::parse("https://x.test/ok").value());
  ASSERT_EQ(opened_in_browser(1), std::vector<std::string>{"https://x.test/ok"});
  // The data: address is refused before any launch, so only one line reaches the browser. The log
  // keeps the three outcomes in call order.
  open_in_browser_logged(app(), url::Url::parse("data:text/plain,hi").value());
  remove_browser();
  open_in_browser_logged(app(), url::Url::parse("https://x.test/gone").value());
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{
                "opened https://x.test/ok in the browser",
                "not opening data:text/plain,hi: not a web page",
                "couldn't open https://x.test/gone: No such file or directory (os error 2)"}));
}

class BrowserWithoutLog : public ShellTest {
 protected:
  // Built with false. The test below expects no file at log_path, while opening still works.
  BrowserWithoutLog() : ShellTest(false) {}
};

TEST_F(BrowserWithoutLog, LoggedOpeningStillOpens) {
  open_in_browser_logged(app(), url::Url::parse("https://x.test/ok").value());
  EXPECT_EQ(opened_in_browser(1), std::vector<std::string>{"https://x.test/ok"});
  EXPECT_FALSE(std::filesystem::exists(log_path()));
}

}  // namespace
}  // namespace halvorine
