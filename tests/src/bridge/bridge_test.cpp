#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/bridge_script.hpp"

namespace halvorine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(BridgeScript, FillsTheFourSlotsAsJsonStrings) {
  const std::string script =
      bridge_script("https://halvorine.example:8443", "0.1.0", "windows", "halvorine");
  EXPECT_THAT(script, HasSubstr(R"(location.origin !== "https://halvorine.example:8443")"));
  EXPECT_THAT(script, HasSubstr(R"(version: "0.1.0")"));
  EXPECT_THAT(script, HasSubstr(R"(platform: "windows")"));
  EXPECT_THAT(script, HasSubstr(R"(scheme: "halvorine")"));
  EXPECT_THAT(script, Not(HasSubstr("__HALVORINE_ORIGIN__")));
  EXPECT_THAT(script, Not(HasSubstr("__HALVORINE_VERSION__")));
  EXPECT_THAT(script, Not(HasSubstr("__HALVORINE_PLATFORM__")));
  EXPECT_THAT(script, Not(HasSubstr("__HALVORINE_SCHEME__")));
}

TEST(BridgeScript, ValuesCantBreakOutOfTheirStrings) {
  const std::string script =
      bridge_script("\"+alert(1)+\"", "0.1.0\\", "__HALVORINE_SCHEME__", "x</script>\n");
  EXPECT_THAT(script, HasSubstr(R"(location.origin !== "\"+alert(1)+\"")"));
  EXPECT_THAT(script, HasSubstr(R"(version: "0.1.0\\")"));
  // A value that looks like a later slot stays a value.
  EXPECT_THAT(script, HasSubstr(R"(platform: "__HALVORINE_SCHEME__")"));
  EXPECT_THAT(script, HasSubstr(R"(scheme: "x</script>\n")"));
}

TEST(BridgeScript, WrapsOneFunctionCalledAtOnce) {
  const std::string script = bridge_script("https://a.example", "0.1.0", "windows", "halvorine");
  const std::string code = script.substr(script.find("(function () {"));
  EXPECT_TRUE(code.starts_with("(function () {"));
  EXPECT_THAT(code, HasSubstr("})();"));
  EXPECT_THAT(code, HasSubstr("window.halvorineApp = Object.freeze({"));
}

}  // namespace
}  // namespace halvorine
