#include "weft/fault.hpp"

#include <gtest/gtest.h>

#include "harness.hpp"

namespace weft::test {
namespace {

TEST(FaultTest, DescribesLocationAndMessage) {
  EXPECT_EQ(describe({"boom", "src/main.cpp", 12, 5}), "panicked at src/main.cpp:12:5:\nboom");
  EXPECT_EQ(describe({std::nullopt, "src/main.cpp", 12, 5}), "panicked at src/main.cpp:12:5");
}

TEST(FaultTest, DefaultHookWritesTheDescription) {
  auto hook = take_fault_hook();
  testing::internal::CaptureStderr();
  hook({"boom", "a.cpp", 1, 2});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "panicked at a.cpp:1:2:\nboom\n");
  set_fault_hook(hook);
}

TEST(FaultTest, HooksChainToThePreviousOne) {
  auto original = take_fault_hook();
  std::vector<std::string> log;
  set_fault_hook([&](const FaultInfo& info) { log.push_back("first " + *info.message); });
  auto first = take_fault_hook();
  set_fault_hook([&, first](const FaultInfo& info) {
    log.push_back("second " + *info.message);
    first(info);
  });
  Harness h;
  h.start(h.builder());
  spawn(*h.app, []() -> Task<> {
    fault("in a task");
    co_return;
  }());
  h.backend->run_until_idle();
  set_fault_hook(original);
  EXPECT_EQ(log, (std::vector<std::string>{"second in a task", "first in a task"}));
}

TEST(FaultDeathTest, OnTheUiThreadEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Harness h;
  h.start(h.builder());
  EXPECT_EXIT(
      {
        h.backend->post([] { fault("on the UI thread"); });
        h.backend->run_until_idle();
      },
      testing::ExitedWithCode(101),
      "^panicked at [^\n]*fault_test.cpp:[0-9]+:[0-9]+:\non the UI thread\n$");
}

TEST(FaultDeathTest, BeforeTheLoopEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fault("before the loop"), testing::ExitedWithCode(101),
              "^panicked at [^\n]*fault_test.cpp:[0-9]+:[0-9]+:\nbefore the loop\n$");
}

TEST(FaultDeathTest, InsideAHookDoesNotLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_fault_hook([](const FaultInfo&) { fault("hook broke"); });
        fault("first");
      },
      testing::ExitedWithCode(101), "hook broke\n$");
}

}  // namespace
}  // namespace weft::test
