/*
 * Tests coroutine tasks. `spawn` starts a Task on worker threads, and `sleep` waits on the
 * backend's manual clock. `on_ui` runs a job on the UI thread, which is the test thread, and
 * resumes the task on a worker. `blocking` runs a job on a thread that is neither of those. The
 * test thread drives timers and tasks through `advance` and `run_until_idle`. Faults and uncaught
 * exceptions end only their own task and go to the fault hook, which the fixture swaps for one
 * that records their messages.
 */
#include "weft/task.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "harness.hpp"

namespace weft::test {
namespace {

using namespace std::chrono_literals;

class TaskTest : public testing::Test {
 protected:
  void SetUp() override {
    h.start(h.builder());
    // The previous hook is kept so that TearDown can restore it, and later tests don't write into
    // this fixture's vector.
    previous = take_fault_hook();
    // A fault without a message is recorded as an empty string.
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
  // Counted from when the task slept: 599ms leaves it asleep, and the last millisecond wakes it
  // within that advance call.
  h.backend->advance(599ms);
  EXPECT_FALSE(woke);
  h.backend->advance(1ms);
  EXPECT_TRUE(woke);
}

TEST_F(TaskTest, ZeroSleepNeedsNoClock) {
  std::atomic<bool> woke = false;
  spawn(*h.app, [](App app, std::atomic<bool>& woke) -> Task<> {
    // A zero sleep resumes without a timer, so running to idle is enough.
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
  // The second sleep starts at 600ms and ends at 3600ms, so at 3599ms only the first has fired.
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
      // Six hours per step; the loop body only runs when the clock reaches the next wake-up.
      co_await sleep(app, 21600s);
    }
  }(*h.app, checks));
  h.backend->run_until_idle();
  EXPECT_EQ(checks, 1);
  // One advance across two periods fires both wake-ups in turn, so the body runs twice more: 1 + 2
  // = 3.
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
            // Runs on the UI thread, where reads of window state answer.
            return app.window("main")->url()->href();
          });
          resumed_thread = std::this_thread::get_id();
        }(*h.app, address, job_thread, resumed_thread));
  h.backend->run_until_idle();
  EXPECT_EQ(address, "https://site.example/here");
  EXPECT_EQ(job_thread, ui);
  // After the job, the task resumes on a worker, not on the UI thread.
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
  // The blocking job ran on neither the task's worker nor the UI thread.
  EXPECT_NE(job_thread, task_thread);
  EXPECT_NE(job_thread, std::this_thread::get_id());
}

TEST_F(TaskTest, JobsKeepWhatTheyCaptureByCopy) {
  std::string answer;
  spawn(*h.app, [](App app, std::string& answer) -> Task<> {
    const std::string text(100, 'x');
    auto job = [text, app] { return text + app.context().identifier; };
    // The job is moved into `blocking` together with its captured copies. The answer is the text
    // followed by the test context's identifier.
    answer = co_await blocking(app, std::move(job));
  }(*h.app, answer));
  h.backend->run_until_idle();
  EXPECT_EQ(answer, std::string(100, 'x') + "app.test.weft");
}

TEST_F(TaskTest, TasksAwaitTasksAndExceptionsTravel) {
  std::string outcome;
  spawn(*h.app, [](App app, std::string& outcome) -> Task<> {
    // An inner Task<int> is awaited directly, and its 7 comes back after its own one-second sleep.
    const int value = co_await [](App app) -> Task<int> {
      co_await sleep(app, 1s);
      co_return 7;
    }(app);
    try {
      // The job's exception is rethrown in the awaiting task, so the catch sees its message.
      co_await on_ui(app, []() -> int { throw std::runtime_error("from the job"); });
    } catch (const std::runtime_error& e) {
      outcome = std::to_string(value) + " " + e.what();
    }
  }(*h.app, outcome));
  // The one-second advance wakes the inner sleep, and the rest of the task runs before the check.
  h.backend->advance(1s);
  EXPECT_EQ(outcome, "7 from the job");
}

TEST_F(TaskTest, RunUntilIdleWaitsForRunningTasks) {
  std::atomic<long> sum = 0;
  for (int i = 0; i < 8; ++i) {
    spawn(*h.app, [](std::atomic<long>& sum) -> Task<> {
      // Relaxed increments suffice because the total is only read once every task is idle: 8 ×
      // 100000 = 800000.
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
    // fault() ends this task here, so `after` stays false, while the other task still wakes at 2s.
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
  // A task's fault does not end the app, so no exit code is set.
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
    // The exception escapes the coroutine body and is reported as a fault with a fixed prefix
    // before its message.
    throw std::runtime_error("oops");
    co_return;
  }());
  h.backend->run_until_idle();
  EXPECT_EQ(faults, std::vector<std::string>{"a task ended with an exception: oops"});
}

TEST_F(TaskTest, OnUiAfterTheLoopEndedEndsTheTask) {
  // The event loop is ended first, so the later on_ui finds no loop to run on.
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

// The process's address space in bytes, from the kernel's own count.
rlim_t address_space() {
  // VmSize is given in kB. For example, "VmSize:   10240 kB" gives 10240 × 1024 = 10485760 bytes,
  // because stoull skips the spaces and stops at the unit. Returns 0 when no such line is found.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// A blocking job while no thread can be started, then one once they can; exits 0
// when the first task got the error and the second its answer.
void refuse_a_blocking_job_then_run_one() {
  // Runs in a death-test child and reports by exit code: 0 on success, 1 on a wrong outcome, 3
  // when the limit can't be changed.
  Harness h;
  h.start(h.builder());
  // The task workers start first, while the system still can.
  spawn(*h.app, []() -> Task<> { co_return; }());
  h.backend->run_until_idle();

  // A thread's stack no longer fits in the address space.
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  // The cap is the current size plus 2 MiB (2 << 20 = 2097152 bytes). The old hard limit is kept
  // so that `limit` can be restored.
  const rlimit capped{address_space() + (std::size_t{2} << 20), limit.rlim_max};
  if (setrlimit(RLIMIT_AS, &capped) != 0) std::exit(3);
  std::atomic<bool> refused = false;
  spawn(*h.app, [](App app, std::atomic<bool>& refused) -> Task<> {
    try {
      // Starting the job's thread fails under the cap, and the std::system_error reaches this task
      // alone.
      co_await blocking(app, [] { return 1; });
    } catch (const std::system_error&) {
      refused = true;
    }
  }(*h.app, refused));
  h.backend->run_until_idle();
  // The limit is restored before the next job, so a thread can start again.
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);

  // Nothing of the refused job is left to run, and the next job runs.
  int answer = 0;
  spawn(*h.app, [](App app, int& answer) -> Task<> {
    answer = co_await blocking(app, [] { return 42; });
  }(*h.app, answer));
  h.backend->run_until_idle();
  std::exit(refused && answer == 42 ? 0 : 1);
}

// Run alone in a process of its own: the threads for blocking jobs are the
// process's. AddressSanitizer's shadow memory can't live under an address-space cap.
TEST(BlockingThreadsDeathTest, NoThreadForABlockingJobIsAnErrorOfTheTaskAlone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap allows";
#endif
  // The threadsafe style reruns the test binary for the child, so the child does not inherit the
  // threads that earlier tests started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(refuse_a_blocking_job_then_run_one(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace weft::test
