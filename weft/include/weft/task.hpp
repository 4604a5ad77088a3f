// Tasks on the async runtime: lazily started coroutines that a worker thread runs.
//
// A Task<T> does nothing until it is awaited by another task or handed to
// weft::spawn(). Waiting is always an await (a timer, the UI thread, a blocking
// job); a task never sleeps on its worker.
//
// A coroutine keeps copies of its parameters but not the captures of the lambda
// it was written as: give a task what it needs as parameters (by value, or by
// reference to something that outlives it), never as lambda captures.
//
// g++ 12 destroys twice an aggregate temporary whose members need destroying (a
// lambda that captures a string or a Window by copy, a braced struct) when it
// is made inside a co_await expression. Name such a job first and move it in:
//   auto job = [window] { return window.url(); };
//   auto address = co_await weft::on_ui(app, std::move(job));
// Jobs that capture only references or plain values are safe either way. Drop
// this rule when the project's compiler is g++ 13 or later.
#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace weft {

class App;

template <class T = void>
class [[nodiscard]] Task;

namespace detail {
// Shared by Task<T> promises: the continuation to resume when the body ends.
struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr exception;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { exception = std::current_exception(); }
};
}  // namespace detail

namespace detail {
// Where a Task<T> promise keeps what the body gives back.
template <class T>
struct ReturnSlot {
  std::optional<T> value;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() { return std::move(*value); }
};
template <>
struct ReturnSlot<void> {
  void return_void() noexcept {}
  void take() noexcept {}
};
}  // namespace detail

/// A coroutine that yields one T (nothing for Task<void>). Move-only; awaiting it
/// runs it to its end on the awaiting task's thread (and wherever its own awaits
/// resume it).
template <class T>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseBase, detail::ReturnSlot<T> {
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
  };

  Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (h_) h_.destroy();
      h_ = std::exchange(other.h_, {});
    }
    return *this;
  }
  ~Task() {
    if (h_) h_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    h_.promise().continuation = awaiting;
    return h_;
  }
  T await_resume() {
    if (h_.promise().exception) std::rethrow_exception(h_.promise().exception);
    return h_.promise().take();
  }

  /// For the runtime: takes the coroutine out of the task.
  std::coroutine_handle<promise_type> release() noexcept { return std::exchange(h_, {}); }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

/// Starts `task` on the app's async runtime, detached: nobody waits for its end.
/// A fault inside it ends that task only (see fault.hpp); so does an exception
/// that escapes it, which the fault hook reports as "a task ended with an
/// exception: {}". Any thread.
void spawn(const App& app, Task<void> task);

/// Resumes the awaiting task after `duration` on the runtime's clock (the real
/// clock, or the headless backend's manual one).
Task<void> sleep(const App& app, std::chrono::nanoseconds duration);

/// Runs `job` on a thread meant for blocking work (files, libcurl) so that it pins
/// no task worker, and resumes the awaiting task with its result.
/// A fault inside `job` ends the awaiting task; an exception it throws reaches
/// the awaiting task. When no thread for blocking work runs and none can be
/// started, `job` never runs and std::system_error reaches the awaiting task.
template <class F>
auto blocking(const App& app, F job) -> Task<std::invoke_result_t<F&>>;

/// Runs `job` on the UI thread and resumes the awaiting task with its result. The
/// UI thread never waits for a worker, so `job` must not await anything itself.
/// An exception that `job` throws reaches the awaiting task; a fault inside it
/// is a fault of the UI thread. When the event loop is gone the awaiting task
/// ends with a fault.
template <class F>
auto on_ui(const App& app, F job) -> Task<std::invoke_result_t<F&>>;

namespace detail {

/// Thrown by fault() inside a task to end it; the task's root catches it. Never
/// catch it in a task.
struct TaskEnded {};

/// Runs `job` on the UI thread, then resumes `task` on a worker. False (and
/// nothing runs) when the event loop is gone.
bool hop_to_ui(const App& app, std::function<void()> job, std::coroutine_handle<> task);
/// Runs `job` on a blocking-job thread, then resumes `task` on a worker. Throws
/// std::system_error, and runs nothing, when no such thread can be started.
void hop_to_blocking(const App& app, std::function<void()> job, std::coroutine_handle<> task);
[[noreturn]] void loop_gone();

/// One job's outcome: its value or the exception it threw.
template <class R>
struct Outcome {
  std::optional<R> value;
  std::exception_ptr exception;
  template <class F>
  void run(F& job) {
    try {
      value.emplace(job());
    } catch (...) {
      exception = std::current_exception();
    }
  }
  R take() {
    if (exception) std::rethrow_exception(exception);
    return std::move(*value);
  }
};
template <>
struct Outcome<void> {
  std::exception_ptr exception;
  template <class F>
  void run(F& job) {
    try {
      job();
    } catch (...) {
      exception = std::current_exception();
    }
  }
  void take() {
    if (exception) std::rethrow_exception(exception);
  }
};

struct UiHop {
  const App& app;
  std::function<void()> job;
  bool ran = false;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> task) {
    // Once posted, the job may resume the task on a worker at any moment: touch
    // nothing of this awaiter afterwards.
    return hop_to_ui(
        app,
        [this] {
          job();
          ran = true;
        },
        task);
  }
  void await_resume() const {
    if (!ran) loop_gone();
  }
};

struct BlockingHop {
  const App& app;
  std::function<void()> job;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> task) { hop_to_blocking(app, std::move(job), task); }
  void await_resume() const noexcept {}
};

}  // namespace detail

template <class F>
auto blocking(const App& app, F job) -> Task<std::invoke_result_t<F&>> {
  detail::Outcome<std::invoke_result_t<F&>> outcome;
  co_await detail::BlockingHop{app, [&] { outcome.run(job); }};
  co_return outcome.take();
}

template <class F>
auto on_ui(const App& app, F job) -> Task<std::invoke_result_t<F&>> {
  detail::Outcome<std::invoke_result_t<F&>> outcome;
  co_await detail::UiHop{app, [&] { outcome.run(job); }};
  co_return outcome.take();
}

}  // namespace weft
