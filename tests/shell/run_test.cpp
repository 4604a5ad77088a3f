#include <gtest/gtest.h>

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

}  // namespace
}  // namespace halvorine
