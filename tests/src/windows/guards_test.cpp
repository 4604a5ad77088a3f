#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "windows/guards.hpp"

namespace halvorine {
namespace {

using testing::ShellTest;

enum class Outcome { Allowed, Browser, Refused };

struct Case {
  std::string target;
  Outcome outcome;
};

class Guards : public ShellTest {
 protected:
  Guards() { open_window("main", "https://site.test/dashboard"); }

  // Runs `cases` through `step` (true when the page may go on) and checks what
  // reached the browser and the log.
  template <class Step>
  void check(const std::vector<Case>& cases, Step step) {
    std::vector<std::string> opened;
    std::vector<std::string> logged;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target);
      const url::Url target = url::Url::parse(c.target).value();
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
  EXPECT_EQ(backend().window("main").url, "about:blank");
}

TEST_F(Guards, DevelopmentServerOnlyWhenConfigured) {
  const url::Url site = desktop().site.url;
  const std::optional<url::Url> dev = url::Url::parse("http://localhost:1420/").value();
  check({{"http://localhost:1420/src/page", Outcome::Allowed},
         {"http://localhost:1421/", Outcome::Browser}},
        [&](const std::string& target) {
          return allow_navigation(app(), site, dev, url::Url::parse(target).value());
        });
}

TEST_F(Guards, WithoutADevelopmentServerItsOriginIsAnOutsidePage) {
  const url::Url site = desktop().site.url;
  check({{"http://localhost:1420/", Outcome::Browser}}, [&](const std::string& target) {
    return allow_navigation(app(), site, std::nullopt, url::Url::parse(target).value());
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
  int number = 2;
  for (const AppPage& page : pages) {
    SCOPED_TRACE(page.requested);
    backend().request_new_window("main", page.requested);
    backend().run_until_idle();
    const std::string label = "window-" + std::to_string(number++);
    const auto& scripts = backend().window(label).settings.initialization_scripts;
    ASSERT_FALSE(scripts.empty());
    EXPECT_NE(scripts.front().find('"' + page.start + '"'), std::string::npos) << scripts.front();
  }
  EXPECT_EQ(backend().window("main").url, "https://site.test/dashboard");
  EXPECT_TRUE(log_messages().empty());
}

}  // namespace
}  // namespace halvorine
