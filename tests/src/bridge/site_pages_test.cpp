// The three checks that judge a page by its origin, run on one table of
// addresses (site_pages.hpp) in the shell as setup assembles it: the window's
// own navigation filter, its own bridge script in WebKit's JavaScript engine
// (with the page's origin as the URL Standard serializes it, which is what
// location.origin gives) and a command call through the access control and the
// Site guard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "js_page.hpp"
#include "shell_app.hpp"
#include "site_pages.hpp"

namespace halvorine::test {
namespace {

using site_pages::Call;

constexpr int kPort = 47180;
constexpr int kOtherPort = 47181;

class SitePages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pages of other origins go to the browser: one that does nothing.
    const std::filesystem::path bin = shell.home.path() / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink("/bin/true", bin / "xdg-open");
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", (bin.string() + ":" + saved_path_.value_or("/usr/bin:/bin")).c_str(), 1);
    shell.start("http://127.0.0.1:" + std::to_string(kPort));
  }
  void TearDown() override {
    if (saved_path_) {
      ::setenv("PATH", saved_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

  ShellApp shell;

 private:
  std::optional<std::string> saved_path_;
};

TEST_F(SitePages, NavigationBridgeAndCommandsAgreeOnEveryAddress) {
  const std::string bridge = shell.backend->window("main").settings.initialization_scripts.at(1);
  for (const site_pages::Case& c : site_pages::cases()) {
    const std::string address = site_pages::fill(c.address, kPort, kOtherPort);
    SCOPED_TRACE(address);
    const url::Url page = url::Url::parse(address).value();

    EXPECT_EQ(shell.backend->navigate("main", address), c.navigates);

    js::Page script(page.origin().serialize(), bridge);
    EXPECT_EQ(script.eval("typeof halvorineApp"), c.bridge ? R"("object")" : R"("undefined")");

    shell.backend->set_url("main", address);
    const weft::headless::Reply reply = shell.call("main", "app_update_ready");
    switch (c.call) {
      case Call::Answered:
        EXPECT_TRUE(reply.ok) << reply.value;
        EXPECT_EQ(reply.value, nullptr);
        break;
      case Call::RefusedByAcl:
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, "Command app_update_ready not allowed by ACL");
        break;
      case Call::RefusedByGuard:
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, "only the site's pages may ask");
        break;
    }
  }
}

}  // namespace
}  // namespace halvorine::test
