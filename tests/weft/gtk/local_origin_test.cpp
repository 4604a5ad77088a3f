// The asset origin weft://localhost is the app's only local origin: a page of a
// "localhost" name over http is whatever server listens on loopback, and it gets
// none of the local pages' commands.
#include <gtest/gtest.h>

#include <string>

#include "fixture.hpp"

namespace weft::e2e {
namespace {

TEST_F(Framework, LocalhostNamesOverHttpAreNoLocalPages) {
  const std::string address =
      "http://weft.localhost:" + std::to_string(site.port()) + "/weft/local.html";
  auto app = start({"--open", address});
  const auto result = site.wait_for_result([](const json& r) { return is_page(r, "local"); });
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["origin"], "http://weft.localhost:" + std::to_string(site.port()));
  EXPECT_EQ((*result)["echo"], refused("Command e2e_echo not allowed by ACL"));
  EXPECT_EQ((*result)["maximize"],
            refused("Command weft:window|internal_toggle_maximize not allowed by ACL"));
  const auto state = app->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["maximized"], false) << *state;
}

}  // namespace
}  // namespace weft::e2e
