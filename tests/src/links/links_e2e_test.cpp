// The app itself, under a display, against the local test Site: app paths whose
// dot segments lead out of the app pages once the window resolves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_fixture.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::json;
using weft::e2e::Process;
using namespace std::chrono_literals;

// The page that the dot segments lead to: outside the app pages, at the Site's
// root, and inside them at "/p/".
const std::string kOutside = kSite + "/src/links/reached.html";
const std::string kInside = kSite + "/p/src/links/reached.html";

using LinksE2e = ShellRestE2e;

TEST_F(LinksE2e, OpenWindowRefusesPathsThatLeaveTheAppPagesOnceResolved) {
  Process& app = start_app({open_page("src/links/paths.html")});
  const std::vector<json> answers = page_results("links_paths", "answers");
  ASSERT_EQ(answers.size(), 1u);
  const json refused = {{"ok", false}, {"value", "not a page of the app: "}};
  for (const std::string path :
       {"/p/../src/links/reached.html", "/p/%2e%2e/src/links/reached.html"}) {
    json expected = refused;
    expected["value"] = expected["value"].get<std::string>() + path;
    EXPECT_EQ(answers.front()["answers"][path], expected) << path;
  }
  EXPECT_EQ(answers.front()["answers"]["/p/x/../src/links/reached.html"],
            json({{"ok", true}, {"value", nullptr}}));

  // The path that stays inside opens its window, and it is the only one.
  const std::vector<json> reached = page_results("links_reached", "loaded");
  ASSERT_EQ(reached.size(), 1u) << site_.results().dump();
  EXPECT_EQ(reached.front()["href"], kInside);
  EXPECT_EQ(app.wait_exit(0ms), std::nullopt) << "the app ended";
}

TEST_F(LinksE2e, OpenLinksWhosePathLeavesTheAppPagesOpenNothing) {
  const std::string outside = "halvorine://open?path=/p/../src/links/reached.html";
  // At start-up such a link is no link: the first window shows the dashboard.
  Process& first = start_app({outside});
  ASSERT_TRUE(dashboard_shows(kSite + "/dashboard"));

  // Handed over, it is ignored.
  EXPECT_EQ(start_app({outside}).wait_exit(), 0);
  EXPECT_TRUE(logged("ignored a link that isn't the app's: " + outside)) << log();
  // One that stays inside the app pages opens its window; none opened before it.
  EXPECT_EQ(start_app({"halvorine://open?path=/p/x/../src/links/reached.html"}).wait_exit(), 0);
  const std::vector<json> reached = page_results("links_reached", "loaded");
  ASSERT_EQ(reached.size(), 1u) << site_.results().dump();
  EXPECT_EQ(reached.front()["href"], kInside);
  EXPECT_EQ(first.wait_exit(0ms), std::nullopt) << "the first launch ended";
}

}  // namespace
}  // namespace halvorine::e2e
