// The app itself, under a display, against the local test Site: links handed
// over by later launches.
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

TEST_F(ShellRestE2e, LaterLaunchesHandTheirLinksOver) {
  Process& first = start_app();
  ASSERT_TRUE(dashboard_shows(kSite + "/dashboard"));

  EXPECT_EQ(start_app({"halvorine://something?path=/dashboard"}).wait_exit(), 0);
  EXPECT_EQ(start_app({"halvorine://open?path=%2Fdashboard%3Ffrom%3Dsecond"}).wait_exit(), 0);
  EXPECT_TRUE(dashboard_shows(kSite + "/dashboard?from=second"))
      << "no window for the handed-over link";
  EXPECT_TRUE(logged("ignored a link that isn't the app's: halvorine://something?path=/dashboard"))
      << log();
  EXPECT_TRUE(logged("opening /dashboard?from=second")) << log();
  EXPECT_EQ(first.wait_exit(0ms), std::nullopt) << "the first launch ended";
}

}  // namespace
}  // namespace halvorine::e2e
