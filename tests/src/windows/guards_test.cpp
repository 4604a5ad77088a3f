/*
 * Checks where a window's navigations and new-window requests may go: on in the window (the Site,
 * the app's assets, bare about:blank, a configured development server), out to the system browser,
 * or nowhere, and what each logs. The check helper feeds each target through a step just after a
 * user click and compares the browser's lines and the log with the expected outcomes. BrowserFlood
 * checks the limit on pages sent to the browser without a click: one per kBrowserOpenInterval for
 * each window, with the rest counted in a single log line per interval.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "windows/guards.hpp"

namespace halvorine {
namespace {

using testing::ShellTest;

// Allowed: the page goes on and nothing is logged. Browser: the page goes to the browser and an
// "opened" line is logged. Refused: only a "not opening" line is logged.
enum class Outcome { Allowed, Browser, Refused };

struct Case {
  std::string target;
  Outcome outcome;
};

class Guards : public ShellTest {
 protected:
  Guards() { open_window("main", "https://site.test/dashboard"); }

  // Runs `cases` through `step` (true when the page may go on), each as the
  // user's click asks for it, and checks what reached the browser and the log.
  template <class Step>
  void check(const std::vector<Case>& cases, Step step) {
    std::vector<std::string> opened;
    std::vector<std::string> logged;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target);
      const url::Url target = url::Url::parse(c.target).value();
      // A click before each target lets every Browser case through; without one, all but the first
      // would fall under the flood limit.
      backend().user_input("main");
      EXPECT_EQ(step(c.target), c.outcome == Outcome::Allowed);
      if (c.outcome == Outcome::Browser) {
        opened.push_back(target.href());
        logged.push_back("opened " + target.href() + " in the browser");
        // One at a time, so that the browser's lines come in this order.
        ASSERT_EQ(opened_in_browser(opened.size()), opened);
      } else if (c.outcome == Outcome::Refused) {
        logged.push_back("not opening " + target.href());
      }
    }
    EXPECT_EQ(log_messages(), logged);
    EXPECT_EQ(opened_in_browser_now(), opened);
  }
};

// A weft URL with a port or another host is refused, while http or https on a localhost name goes
// to the browser; about:blank stays only without a fragment or query.
TEST_F(Guards, NavigationStaysOnTheSiteTheAssetsAndBlank) {
  const std::vector<Case> cases = {
      {"https://site.test/anything/not-an-app-page?x=1#y", Outcome::Allowed},
      {"https://SITE.test:443/", Outcome::Allowed},
      {"weft://localhost/index.html", Outcome::Allowed},
      {"http://weft.localhost/index.html", Outcome::Browser},
      {"https://weft.localhost:8443/", Outcome::Browser},
      {"http://localhost/index.html", Outcome::Browser},
      {"weft://localhost:1/index.html", Outcome::Refused},
      {"weft://other/index.html", Outcome::Refused},
      {"about:blank", Outcome::Allowed},
      {"about:blank#top", Outcome::Refused},
      {"about:blank?x", Outcome::Refused},
      {"https://other.test/page", Outcome::Browser},
      {"http://site.test/dashboard", Outcome::Browser},
      {"https://site.test:8443/", Outcome::Browser},
      {"https://sub.site.test/", Outcome::Browser},
      {"mailto:someone@site.test", Outcome::Refused},
      {"data:text/html,hello", Outcome::Refused},
      {"file:///etc/passwd", Outcome::Refused},
      {"halvorine://open?path=/p", Outcome::Refused},
  };
  check(cases, [this](const std::string& target) { return backend().navigate("main", target); });
  // The last allowed target is about:blank, so the window ends there.
  EXPECT_EQ(backend().window("main").url, "about:blank");
}

TEST_F(Guards, DevelopmentServerOnlyWhenConfigured) {
  const url::Url site = desktop().site.url;
  // The development server's origin is allowed; the same host on another port is an outside page.
  const std::optional<url::Url> dev = url::Url::parse("http://localhost:1420/").value();
  const BrowserGate gate(app(), "main");
  check({{"http://localhost:1420/src/page", Outcome::Allowed},
         {"http://localhost:1421/", Outcome::Browser}},
        [&](const std::string& target) {
          return allow_navigation(app(), site, dev, gate, url::Url::parse(target).value());
        });
}

TEST_F(Guards, WithoutADevelopmentServerItsOriginIsAnOutsidePage) {
  const url::Url site = desktop().site.url;
  const BrowserGate gate(app(), "main");
  check({{"http://localhost:1420/", Outcome::Browser}}, [&](const std::string& target) {
    return allow_navigation(app(), site, std::nullopt, gate, url::Url::parse(target).value());
  });
}

TEST_F(Guards, NewWindowRequestsNeverOpenAWebViewWindow) {
  const std::vector<Case> cases = {
      {"https://site.test/about", Outcome::Browser},
      {"https://other.test/", Outcome::Browser},
      {"https://site.test/p/../../x", Outcome::Browser},
      {"http://site.test/dashboard", Outcome::Browser},
      {"about:blank", Outcome::Refused},
      {"javascript:void(0)", Outcome::Refused},
  };
  // A new-window request never lets the page go on, so the step always returns false; only the
  // browser and the log show the outcome.
  check(cases, [this](const std::string& target) {
    backend().request_new_window("main", target);
    backend().run_until_idle();
    return false;
  });
  EXPECT_EQ(backend().labels(), std::vector<std::string>{"main"});
}

TEST_F(Guards, NewWindowForAnAppPageOpensAnAppWindowWithItsQuery) {
  struct AppPage {
    std::string requested;
    std::string start;
  };
  const std::vector<AppPage> pages = {
      {"https://site.test/dashboard?tab=2#frag", "https://site.test/dashboard?tab=2"},
      {"https://site.test/p/7f3a?", "https://site.test/p/7f3a?"},
      {"https://site.test/welcome#top", "https://site.test/welcome"},
  };
  // New windows are labeled from window-2 upward, one for each request.
  int number = 2;
  for (const AppPage& page : pages) {
    SCOPED_TRACE(page.requested);
    backend().request_new_window("main", page.requested);
    backend().run_until_idle();
    const std::string label = "window-" + std::to_string(number++);
    const auto& scripts = backend().window(label).settings.initialization_scripts;
    ASSERT_FALSE(scripts.empty());
    // The first initialization script names the start URL, which keeps the query, even an empty
    // "?", and drops the fragment.
    EXPECT_NE(scripts.front().find('"' + page.start + '"'), std::string::npos) << scripts.front();
  }
  // The requesting window stays where it was, and nothing is logged.
  EXPECT_EQ(backend().window("main").url, "https://site.test/dashboard");
  EXPECT_TRUE(log_messages().empty());
}

// What one window may send to the browser when nobody clicks, and what one click
// buys: the messages of the log name every page that went and count the rest.
class BrowserFlood : public Guards {
 protected:
  static std::string opened(const std::string& page) {
    return "opened https://other.test/" + page + " in the browser";
  }
  // The line that counts the pages dropped from one window in an interval.
  static std::string dropped(int count, const std::string& label = "main") {
    return "not opening " + std::to_string(count) + " more pages from window " + label +
           " in the browser: at most one every 5 seconds without a click or key press";
  }
  // A navigation (even `n`) or a new-window request (odd `n`) to an outside page.
  void ask(int n, const std::string& label = "main") {
    const std::string target = "https://other.test/" + std::to_string(n);
    if (n % 2 == 0) {
      EXPECT_FALSE(backend().navigate(label, target));
    } else {
      backend().request_new_window(label, target);
      backend().run_until_idle();
    }
  }
};

// 100 requests 100 ms apart span 10 seconds: page 0 opens an interval, and page 50, at 5 seconds,
// opens the next, so 49 pages are dropped in each.
TEST_F(BrowserFlood, WithoutAClickOnePageGoesPerInterval) {
  using namespace std::chrono_literals;
  // Every 100 ms for 10 seconds.
  for (int n = 0; n < 100; ++n) {
    ask(n);
    backend().advance(100ms);
  }
  // The last interval must end before its count of dropped pages is logged.
  backend().advance(kBrowserOpenInterval);
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{opened("0"), dropped(49), opened("50"), dropped(49)}));
  // The two browsers ran at once: their lines may come in either order.
  std::vector<std::string> browser = opened_in_browser(2);
  std::ranges::sort(browser);
  EXPECT_EQ(browser, (std::vector<std::string>{"https://other.test/0", "https://other.test/50"}));
}

TEST_F(BrowserFlood, AClickSendsOnePageAtOnceAndOnlyOne) {
  using namespace std::chrono_literals;
  ask(0);  // no click: the interval starts
  backend().user_input("main");
  backend().advance(1s);
  // The click is one second old, so page 1 goes at once despite the interval; pages 2 to 31 find
  // the click used up and are dropped.
  ask(1);  // at once, though within the interval
  for (int n = 2; n < 32; ++n) ask(n);
  backend().advance(kBrowserOpenInterval);
  // After a full interval the next page goes without a click.
  ask(32);  // a new interval
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{opened("0"), opened("1"), dropped(30), opened("32")}));
}

TEST_F(BrowserFlood, AClickAfterItsLifetimeIsNoClick) {
  backend().user_input("main");
  // Once kUserActivationLifetime has passed, the click no longer counts: page 0 opens an interval
  // and page 1 is dropped.
  backend().advance(weft::kUserActivationLifetime);
  ask(0);  // the interval starts
  ask(1);
  backend().advance(kBrowserOpenInterval);
  EXPECT_EQ(log_messages(), (std::vector<std::string>{opened("0"), dropped(1)}));
  EXPECT_EQ(opened_in_browser(1).size(), 1u);
}

TEST_F(BrowserFlood, EachWindowHasItsOwnInterval) {
  open_window("second", "https://site.test/dashboard");
  ask(0);
  // The second window's page goes at once even though main's interval is running; main's page 4 is
  // dropped.
  ask(2, "second");
  ask(4);
  backend().advance(kBrowserOpenInterval);
  EXPECT_EQ(log_messages(), (std::vector<std::string>{opened("0"), opened("2"), dropped(1)}));
  EXPECT_EQ(opened_in_browser(2).size(), 2u);
}

}  // namespace
}  // namespace halvorine
