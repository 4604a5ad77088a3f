// The app itself, under a display, against the local test Site and a second
// server on loopback: a page of that server under a "localhost" name is no page
// of the app's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "page_fixture.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::json;
using weft::e2e::Site;
using namespace std::chrono_literals;

class LocalPagesE2e : public ShellRestE2e {
 protected:
  void SetUp() override {
    ShellRestE2e::SetUp();
    if (IsSkipped()) return;
    // An installed companion that writes down each start.
    const std::filesystem::path local = home_.root() / "local";
    std::filesystem::create_directories(local / "Halvorine Connect");
    const std::filesystem::path exe = local / "Halvorine Connect" / "halvorine-connect.exe";
    std::ofstream(exe) << "#!/bin/sh\necho started >> '" << companion_file().string() << "'\n";
    ::chmod(exe.c_str(), 0755);
    environment_["LOCALAPPDATA"] = local.string();
  }

  std::filesystem::path companion_file() const { return home_.root() / "companion"; }

  // Another server on loopback, which records every request it gets.
  Site other_;
};

TEST_F(LocalPagesE2e, APageOfAnotherLoopbackServerGetsNoWindowAndAsksNothing) {
  const std::string page = "http://weft.localhost:" + std::to_string(other_.port()) +
                           "/p/src/windows/localhost.html?site=http%3A%2F%2F127.0.0.1%3A" +
                           std::to_string(kPort);
  start_app({open_page("src/windows/go-localhost.html?port=" + std::to_string(other_.port()))});
  // Refused by the navigation filter, it goes to the browser before any request
  // is sent.
  EXPECT_EQ(opened_in_browser(), page);
  EXPECT_EQ(other_.requests(), std::vector<std::string>()) << other_.results().dump();
  // The page never ran, so nothing it would ask for happens: no window, no
  // companion, however its requests would be judged.
  for (const json& result : site_.results()) {
    EXPECT_NE(result.value("href", ""), kSite + "/dashboard?from=localhost") << "a window opened";
  }
  EXPECT_FALSE(std::filesystem::exists(companion_file()));
  EXPECT_EQ(log().find("opening Halvorine Connect"), std::string::npos) << log();
}

}  // namespace
}  // namespace halvorine::e2e
