/*
 * Checks that start runs the builder's setup callback, and that invoking a command no handler
 * knows still gets a reply, whose ok is false.
 */
#include <gtest/gtest.h>

#include "harness.hpp"

namespace weft::test {
namespace {

TEST(AppTest, StartsAndRunsSetup) {
  Harness h;
  bool setup_ran = false;
  auto builder = h.builder();
  builder.setup([&](App&) -> base::Result<void> {
    setup_ran = true;
    return {};
  });
  h.start(std::move(builder));
  EXPECT_TRUE(setup_ran);
  h.open("main");
  auto reply = h.backend->invoke("main", "nothing", nlohmann::json::object());
  ASSERT_TRUE(reply->has_value());
  EXPECT_FALSE((*reply)->ok);
}

}  // namespace
}  // namespace weft::test
