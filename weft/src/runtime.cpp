#include "runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "core.hpp"
#include "weft/task.hpp"

namespace weft {

namespace {

thread_local bool task_thread = false;

// The task workers, shared by every app of the process. Never torn down: tasks
// may be parked at any moment the process ends.
class Workers {
 public:
  static Workers& get() {
    static auto* workers = new Workers();
    return *workers;
  }

  void push(std::coroutine_handle<> task, TaskTracker* tracker) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({task, tracker});
    }
    ready_.notify_one();
  }

 private:
  struct Item {
    std::coroutine_handle<> task;
    TaskTracker* tracker;
  };

  Workers() {
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    for (unsigned i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
  }

  void work() {
    task_thread = true;
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        item = queue_.front();
        queue_.pop_front();
      }
      item.task.resume();
      item.tracker->end();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> queue_;
};

// Threads for blocking jobs, started as needed up to a limit, so that blocking
// work never pins a task worker.
class BlockingThreads {
 public:
  static BlockingThreads& get() {
    static auto* threads = new BlockingThreads();
    return *threads;
  }

  /// Queues `job`. Throws std::system_error, and queues nothing, when no thread
  /// runs and none can be started; with some running, the job waits its turn.
  void push(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (idle_ <= queue_.size() && started_ < kLimit) {
        try {
          // The thread waits for the lock before it looks at the queue.
          std::thread([this] { work(); }).detach();
          ++started_;
        } catch (const std::system_error&) {
          if (started_ == 0) throw;
        }
      }
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

 private:
  static constexpr std::size_t kLimit = 16;

  void work() {
    task_thread = true;
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [this] { return !queue_.empty(); });
        --idle_;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t started_ = 0;
};

// The root of a spawned task: starts it, catches what ends it and frees itself.
struct Root {
  struct promise_type {
    Root get_return_object() {
      return Root{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

void report_exception(const char* what) {
  const auto where = SourceLocation::current();
  report_fault(FaultInfo{std::string("a task ended with an exception: ") + what, where.file_name(),
                         where.line(), where.column()});
}

Root run_root(Task<void> task) {
  try {
    co_await std::move(task);
  } catch (const detail::TaskEnded&) {
    // fault() has reported it already.
  } catch (const std::exception& e) {
    report_exception(e.what());
  } catch (...) {
    report_exception("unknown");
  }
}

struct TimerHop {
  Backend& backend;
  TaskTracker& tracker;
  std::chrono::nanoseconds after;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> task) {
    backend.post_after(after, [tracker = &tracker, task] { tracker->schedule(task); });
  }
  void await_resume() const noexcept {}
};

}  // namespace

bool in_task() {
  return task_thread;
}

void TaskTracker::schedule(std::coroutine_handle<> task) {
  begin();
  Workers::get().push(task, this);
}

void TaskTracker::end() {
  if (busy_.fetch_sub(1) == 1) backend_.tasks_idle();
}

void spawn(const App& app, Task<void> task) {
  App::Impl::of(app).tasks.schedule(run_root(std::move(task)).handle);
}

Task<void> sleep(const App& app, std::chrono::nanoseconds duration) {
  auto& impl = App::Impl::of(app);
  co_await TimerHop{*impl.backend, impl.tasks, duration};
}

bool detail::hop_to_ui(const App& app, std::function<void()> job, std::coroutine_handle<> task) {
  auto& impl = App::Impl::of(app);
  return impl.backend->post([job = std::move(job), tracker = &impl.tasks, task] {
    job();
    tracker->schedule(task);
  });
}

void detail::hop_to_blocking(const App& app, std::function<void()> job,
                             std::coroutine_handle<> task) {
  auto& tracker = App::Impl::of(app).tasks;
  tracker.begin();
  try {
    BlockingThreads::get().push([job = std::move(job), tracker = &tracker, task] {
      job();
      tracker->schedule(task);
      tracker->end();
    });
  } catch (...) {
    // Nothing was queued: the task resumes at once, with the error.
    tracker.end();
    throw;
  }
}

void detail::loop_gone() {
  fault("the event loop is gone");
}

}  // namespace weft
