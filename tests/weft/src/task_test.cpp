#include "weft/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "harness.hpp"

namespace weft::test {
namespace {

using namespace std::chrono_literals;

class TaskTest : public testing::Test {
 protected:
  void SetUp() override {
    h.start(h.builder());
    previous = take_fault_hook();
    set_fault_hook([this](const FaultInfo& info) { faults.push_back(info.message.value_or("")); });
  }
  void TearDown() override { set_fault_hook(previous); }

  Harness h;
  FaultHook previous;
  std::vector<std::string> faults;  // written by tasks, read once they are idle
};

TEST_F(TaskTest, SleepWaitsForTheManualClock) {
  std::atomic<bool> woke = false;
  spawn(*h.app, [](App app, std::atomic<bool>& woke) -> Task<> {
    co_await sleep(app, 600ms);
    woke = true;
  }(*h.app, woke));
  h.backend->run_until_idle();
  h.backend->advance(599ms);
  EXPECT_FALSE(woke);
  h.backend->advance(1ms);
  EXPECT_TRUE(woke);
}

TEST_F(TaskTest, ZeroSleepNeedsNoClock) {
  std::atomic<bool> woke = false;
  spawn(*h.app, [](App app, std::atomic<bool>& woke) -> Task<> {
    co_await sleep(app, 0s);
    woke = true;
  }(*h.app, woke));
  h.backend->run_until_idle();
  EXPECT_TRUE(woke);
}

TEST_F(TaskTest, TimersSetAfterWakingCountFromTheirWakingTime) {
  std::atomic<int> stage = 0;
  spawn(*h.app, [](App app, std::atomic<int>& stage) -> Task<> {
    co_await sleep(app, 600ms);
    stage = 1;
    co_await sleep(app, 3s);
    stage = 2;
  }(*h.app, stage));
  h.backend->advance(3599ms);
  EXPECT_EQ(stage, 1);
  h.backend->advance(1ms);
  EXPECT_EQ(stage, 2);
}

TEST_F(TaskTest, LongLoopsRunOnTheClockAlone) {
  std::atomic<int> checks = 0;
  spawn(*h.app, [](App app, std::atomic<int>& checks) -> Task<> {
    for (;;) {
      ++checks;
      co_await sleep(app, 21600s);
    }
  }(*h.app, checks));
  h.backend->run_until_idle();
  EXPECT_EQ(checks, 1);
  h.backend->advance(2 * 21600s);
  EXPECT_EQ(checks, 3);
}

TEST_F(TaskTest, OnUiRunsTheJobOnTheUiThreadAndResumesOnAWorker) {
  const auto ui = std::this_thread::get_id();
  h.open("main", "https://site.example/here");
  std::thread::id job_thread, resumed_thread;
  std::string address;
  // A coroutine lambda's captures die with the lambda: everything goes in as
  // parameters.
  spawn(*h.app,
        [](App app, std::string& address, std::thread::id& job_thread,
           std::thread::id& resumed_thread) -> Task<> {
          address = co_await on_ui(app, [&] {
            job_thread = std::this_thread::get_id();
            return app.window("main")->url()->href();
          });
          resumed_thread = std::this_thread::get_id();
        }(*h.app, address, job_thread, resumed_thread));
  h.backend->run_until_idle();
  EXPECT_EQ(address, "https://site.example/here");
  EXPECT_EQ(job_thread, ui);
  EXPECT_NE(resumed_thread, ui);
  EXPECT_NE(resumed_thread, std::thread::id());
}

TEST_F(TaskTest, BlockingJobsRunOffTheWorkersAndAnswer) {
  std::thread::id task_thread, job_thread;
  int answer = 0;
  spawn(*h.app,
        [](App app, std::thread::id& task_thread, std::thread::id& job_thread,
           int& answer) -> Task<> {
          task_thread = std::this_thread::get_id();
          answer = co_await blocking(app, [&] {
            job_thread = std::this_thread::get_id();
            return 42;
          });
        }(*h.app, task_thread, job_thread, answer));
  h.backend->run_until_idle();
  EXPECT_EQ(answer, 42);
  EXPECT_NE(job_thread, task_thread);
  EXPECT_NE(job_thread, std::this_thread::get_id());
}

TEST_F(TaskTest, JobsKeepWhatTheyCaptureByCopy) {
  std::string answer;
  spawn(*h.app, [](App app, std::string& answer) -> Task<> {
    const std::string text(100, 'x');
    auto job = [text, app] { return text + app.context().identifier; };
    answer = co_await blocking(app, std::move(job));
  }(*h.app, answer));
  h.backend->run_until_idle();
  EXPECT_EQ(answer, std::string(100, 'x') + "app.test.weft");
}

TEST_F(TaskTest, TasksAwaitTasksAndExceptionsTravel) {
  std::string outcome;
  spawn(*h.app, [](App app, std::string& outcome) -> Task<> {
    const int value = co_await [](App app) -> Task<int> {
      co_await sleep(app, 1s);
      co_return 7;
    }(app);
    try {
      co_await on_ui(app, []() -> int { throw std::runtime_error("from the job"); });
    } catch (const std::runtime_error& e) {
      outcome = std::to_string(value) + " " + e.what();
    }
  }(*h.app, outcome));
  h.backend->advance(1s);
  EXPECT_EQ(outcome, "7 from the job");
}

TEST_F(TaskTest, RunUntilIdleWaitsForRunningTasks) {
  std::atomic<long> sum = 0;
  for (int i = 0; i < 8; ++i) {
    spawn(*h.app, [](std::atomic<long>& sum) -> Task<> {
      for (int n = 0; n < 100000; ++n) sum.fetch_add(1, std::memory_order_relaxed);
      co_return;
    }(sum));
  }
  h.backend->run_until_idle();
  EXPECT_EQ(sum, 800000);
}

TEST_F(TaskTest, FaultInATaskEndsOnlyThatTask) {
  std::atomic<bool> after_fault = false, other_done = false;
  spawn(*h.app, [](App app, std::atomic<bool>& after) -> Task<> {
    co_await sleep(app, 1s);
    fault("task broke");
    after = true;
  }(*h.app, after_fault));
  spawn(*h.app, [](App app, std::atomic<bool>& done) -> Task<> {
    co_await sleep(app, 2s);
    done = true;
  }(*h.app, other_done));
  h.backend->advance(2s);
  EXPECT_FALSE(after_fault);
  EXPECT_TRUE(other_done);
  EXPECT_EQ(faults, std::vector<std::string>{"task broke"});
  EXPECT_FALSE(h.backend->exit_code());
}

TEST_F(TaskTest, FaultInABlockingJobEndsItsTask) {
  std::atomic<bool> after_fault = false;
  spawn(*h.app, [](App app, std::atomic<bool>& after) -> Task<> {
    co_await blocking(app, [] { fault("blocking broke"); });
    after = true;
  }(*h.app, after_fault));
  h.backend->run_until_idle();
  EXPECT_FALSE(after_fault);
  EXPECT_EQ(faults, std::vector<std::string>{"blocking broke"});
}

TEST_F(TaskTest, UncaughtExceptionEndsTheTaskAsAFault) {
  spawn(*h.app, []() -> Task<> {
    throw std::runtime_error("oops");
    co_return;
  }());
  h.backend->run_until_idle();
  EXPECT_EQ(faults, std::vector<std::string>{"a task ended with an exception: oops"});
}

TEST_F(TaskTest, OnUiAfterTheLoopEndedEndsTheTask) {
  h.app->exit(0);
  h.backend->run_until_idle();
  std::atomic<bool> after = false;
  spawn(*h.app, [](App app, std::atomic<bool>& after) -> Task<> {
    co_await on_ui(app, [] { return 1; });
    after = true;
  }(*h.app, after));
  h.backend->run_until_idle();
  EXPECT_FALSE(after);
  EXPECT_EQ(faults, std::vector<std::string>{"the event loop is gone"});
}

}  // namespace
}  // namespace weft::test
