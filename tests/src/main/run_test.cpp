#include <gtest/gtest.h>

#include <cstdlib>

#include "main/main.hpp"
#include "weft/headless/headless.hpp"

namespace halvorine {
namespace {

TEST(Run, BadSiteAddressEndsWithCodeOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://", "Halvorine can't start: the site's URL (https://) isn't one: empty host\n"},
      {" ftp://halvorine.example",
       "Halvorine can't start: the site's URL ( ftp://halvorine.example) isn't a web page\n"},
      {"halvorine.example",
       "Halvorine can't start: the site's URL (halvorine.example) isn't one: relative URL "
       "without a base\n"},
  };
  for (const auto& [address, message] : cases) {
    SCOPED_TRACE(address);
    auto backend = std::make_shared<weft::headless::HeadlessBackend>();
    ::testing::internal::CaptureStderr();
    const int code = run(backend, {"halvorine"}, address);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message);
    EXPECT_EQ(code, 1);
    // Nothing else happened: no window was ever made.
    EXPECT_TRUE(backend->labels().empty());
  }
}

// A plug-in that can't initialise fails the build: a fault, exit code 101, before
// any window or log.
TEST(RunDeathTest, BuildFailureIsAFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The single-instance plug-in finds no private folder for its socket.
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("HOME", "/dev/null/not-a-folder", 1);
        run(std::make_shared<weft::headless::HeadlessBackend>(), {"halvorine"},
            "https://halvorine.example");
      },
      ::testing::ExitedWithCode(101), "Halvorine couldn't start: /dev/null/not-a-folder/.cache: ");
}

}  // namespace
}  // namespace halvorine
