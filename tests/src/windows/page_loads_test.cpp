// An app window's page loads, on the headless backend in the shell as setup
// assembles it: a failed load is one line of the app log, and nothing else of
// a load is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_app.hpp"

namespace halvorine::test {
namespace {

using ::testing::ElementsAre;
using weft::PageLoadEvent;

TEST(PageLoads, AFailedLoadIsLoggedOnceWithItsAddressAndReason) {
  struct Case {
    std::string address;
    std::string reason;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"https://halvorine.example/p/loop", "Load cannot follow more than 20 redirections",
       "couldn't load https://halvorine.example/p/loop: Load cannot follow more than 20 "
       "redirections"},
      // The address hides its password, and the reason stays one line.
      {"https://user:secret@halvorine.example/dashboard",
       "Error receiving data: Connection reset by peer\nsecond line",
       "couldn't load https://user:***@halvorine.example/dashboard: Error receiving data: "
       "Connection reset by peer\\nsecond line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ShellApp shell;
    shell.start();
    const std::size_t before = shell.log().size();
    shell.backend->page_load("main", PageLoadEvent::Started, c.address);
    shell.backend->page_load("main", PageLoadEvent::Failed, c.address, c.reason);
    // The error page's own load.
    shell.backend->page_load("main", PageLoadEvent::Finished, c.address);
    shell.backend->run_until_idle();
    const std::vector<std::string> log = shell.log();
    EXPECT_THAT(std::vector<std::string>(log.begin() + before, log.end()), ElementsAre(c.line));
  }
}

TEST(PageLoads, AFailedBlankPageDoesNotEndAClosingWindow) {
  ShellApp shell;
  shell.start();
  ASSERT_FALSE(shell.backend->request_close("main"));
  shell.backend->page_load("main", PageLoadEvent::Failed, "about:blank", "failed");
  shell.backend->run_until_idle();
  EXPECT_FALSE(shell.backend->window("main").destroyed);
  shell.backend->page_load("main", PageLoadEvent::Finished, "about:blank");
  shell.backend->run_until_idle();
  EXPECT_TRUE(shell.backend->window("main").destroyed);
}

}  // namespace
}  // namespace halvorine::test
