/*
 * Stands in for a platform backend so that tests can drive the UI loop on their own thread. Posted
 * jobs go into a queue and timers into a list keyed on a manual nanosecond clock, both under one
 * mutex, and window records play the role of platform windows. Tests call start() and then
 * run_until_idle() or advance(); run() instead drives the loop to its exit code. Core calls change
 * the records, while test calls such as navigate, page_load, invoke and report_event go the other
 * way, through BackendHost into the core.
 */
#include "weft/headless/headless.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "weft/fault.hpp"

namespace weft::headless {

namespace {

using namespace std::chrono_literals;

// Only a task that never stops running can keep run_until_idle() waiting this long.
constexpr auto kStuckAfter = 30s;

// Each setting call stores its flag under a fixed name in the record's webview_settings map and
// reports success. It holds a reference to the record, so with_webview keeps it on the stack for a
// single callback.
class RecordingWebview : public PlatformWebview {
 public:
  explicit RecordingWebview(WindowRecord& record) : record_(record) {}
  bool set_status_bar_enabled(bool on) override { return set("status_bar", on); }
  bool set_zoom_control_enabled(bool on) override { return set("zoom_control", on); }
  bool set_browser_accelerator_keys_enabled(bool on) override {
    return set("browser_accelerator_keys", on);
  }
  bool set_password_autosave_enabled(bool on) override { return set("password_autosave", on); }
  bool set_general_autofill_enabled(bool on) override { return set("general_autofill", on); }
  bool set_pinch_zoom_enabled(bool on) override { return set("pinch_zoom", on); }

 private:
  bool set(const std::string& name, bool on) {
    record_.webview_settings[name] = on;
    return true;
  }
  WindowRecord& record_;
};

// The failure for a label that was never built or whose window is destroyed.
base::Result<void> gone() {
  return base::unexpected(std::string(kFailedToSend));
}

}  // namespace

// The mutex guards queue, timers, now, next_order, quit_code and ended. The fields host,
// invoke_key and records are used without it. The condition variable wake is signalled by post,
// quit and tasks_idle.
struct HeadlessBackend::Impl {
  // order breaks ties between equal due times, so two timers due at 5ms with orders 0 and 1 fire
  // in the order they were set.
  struct Timer {
    std::chrono::nanoseconds due;
    std::uint64_t order;
    std::function<void()> job;
  };

  // mutable so that the const clock() can lock it.
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::vector<Timer> timers;
  std::chrono::nanoseconds now{0};
  std::uint64_t next_order = 0;
  std::optional<int> quit_code;
  bool ended = false;

  // Atomic because on_ui_thread() may be asked from any thread.
  std::atomic<std::thread::id> ui_thread{};
  BackendHost* host = nullptr;
  // The key from the latest create_window call; invoke and invoke_bytes use it for every window.
  std::string invoke_key;
  // UI thread only.
  std::map<std::string, WindowRecord, std::less<>> records;

  std::chrono::nanoseconds clock() const {
    std::lock_guard lock(mutex);
    return now;
  }

  // Destroyed records stay in the map so tests can still inspect them through window(), but core
  // calls treat them as gone. std::less<> lets a string_view look up without a copy.
  WindowRecord* open_window(std::string_view label) {
    auto found = records.find(label);
    return found == records.end() || found->second.destroyed ? nullptr : &found->second;
  }

  void destroy(WindowRecord& record) {
    record.destroyed = true;
    record.state.visible = false;
    host->destroyed(record.settings.label);
  }

  // Ends the loop once the app asked for it: true when it has ended.
  bool end_if_asked() {
    // loop_ended is called after the lock is released, since the core may post or quit from it,
    // and both take the mutex. The ended flag makes it run once.
    int code = 0;
    {
      std::lock_guard lock(mutex);
      if (ended) return true;
      if (!quit_code) return false;
      ended = true;
      code = *quit_code;
    }
    host->loop_ended(code);
    return true;
  }

  // The earliest timer due by `until`, the first set among equals. Lock held.
  std::vector<Timer>::iterator earliest(std::chrono::nanoseconds until) {
    // Linear scan. With timers (10, order 3), (10, order 1) and (20, order 0) and until = 15, it
    // returns the order-1 timer; the one due at 20 is past the limit.
    auto next = timers.end();
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (it->due <= until && (next == timers.end() ||
                               std::tie(it->due, it->order) < std::tie(next->due, next->order))) {
        next = it;
      }
    }
    return next;
  }

  // Moves the clock to the next timer due by `until`; false when there is none,
  // or no loop left to fire it.
  bool step_clock(std::chrono::nanoseconds until) {
    // The clock only moves forward, so a timer whose due time has already passed does not rewind
    // now.
    std::lock_guard lock(mutex);
    if (ended) return false;
    auto next = earliest(until);
    if (next == timers.end()) return false;
    now = std::max(now, next->due);
    return true;
  }
};

HeadlessBackend::HeadlessBackend() : impl_(std::make_unique<Impl>()) {}
HeadlessBackend::~HeadlessBackend() = default;

// Must come before run_until_idle(), which returns at once while host is null.
void HeadlessBackend::start(App& app, RunEventCallback on_run) {
  impl_->ui_thread = std::this_thread::get_id();
  impl_->host = &attach(app, std::move(on_run));
  impl_->host->loop_ready();
}

// Each round checks for a quit, then takes one job, queued jobs before due timers, and runs it
// outside the lock so it can post or set timers. Timers due after now are not run. With nothing
// runnable it waits only while tasks are busy, and returns once they are idle.
void HeadlessBackend::run_until_idle() {
  if (impl_->host == nullptr) return;
  const auto give_up = std::chrono::steady_clock::now() + kStuckAfter;
  for (;;) {
    // Once the loop has ended, UI work is never run; tasks still finish.
    const bool ended = impl_->end_if_asked();
    std::function<void()> job;
    {
      std::unique_lock lock(impl_->mutex);
      auto has_work = [&] {
        return !impl_->queue.empty() || impl_->quit_code ||
               impl_->earliest(impl_->now) != impl_->timers.end();
      };
      // After the end, queued UI work is left unrun and only busy tasks are waited for. A quit
      // code counts as work so that the next round reaches end_if_asked.
      while (ended || !has_work()) {
        if (!impl_->host->tasks_busy()) return;
        // give_up is one deadline for the whole call, not for each wait. A timeout while tasks are
        // idle just goes round again.
        if (impl_->wake.wait_until(lock, give_up) == std::cv_status::timeout &&
            impl_->host->tasks_busy()) {
          lock.unlock();
          fault("headless loop: tasks still running after 30 seconds");
        }
      }
      if (!impl_->queue.empty()) {
        job = std::move(impl_->queue.front());
        impl_->queue.pop_front();
      } else if (auto due = impl_->earliest(impl_->now); due != impl_->timers.end()) {
        job = std::move(due->job);
        impl_->timers.erase(due);
      } else {
        // Only the quit code made has_work true; the next round's end_if_asked ends the loop.
        continue;
      }
    }
    job();
  }
}

// Runs what is due now, then moves the clock from timer to timer up to the limit, draining after
// each, so timers set by a fired job inside the span also fire. Example: now 0, by 100ms, timers
// at 30 and 60: the clock stops at 30, then 60, then rests at 100.
void HeadlessBackend::advance(std::chrono::nanoseconds by) {
  std::chrono::nanoseconds until;
  {
    std::lock_guard lock(impl_->mutex);
    until = impl_->now + by;
  }
  run_until_idle();
  while (impl_->step_clock(until)) run_until_idle();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->now = std::max(impl_->now, until);
  }
  run_until_idle();
}

std::optional<int> HeadlessBackend::exit_code() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->quit_code;
}

// Sorted by label, since records is an ordered map.
std::vector<std::string> HeadlessBackend::labels() const {
  std::vector<std::string> open;
  for (const auto& [label, record] : impl_->records) {
    if (!record.destroyed) open.push_back(label);
  }
  return open;
}

// Also finds destroyed records; an unknown label is a fault.
WindowRecord& HeadlessBackend::window(const std::string& label) {
  auto found = impl_->records.find(label);
  if (found == impl_->records.end()) fault("no headless window was built with the label " + label);
  return found->second;
}

void HeadlessBackend::set_url(const std::string& label, const std::string& url) {
  window(label).url = url;
}

// The core decides; only an allowed navigation stores the URL, in its serialized href form.
bool HeadlessBackend::navigate(const std::string& label, const std::string& url) {
  auto target = url::Url::parse(url);
  if (!target) fault("not a URL: " + url);
  if (!impl_->host->navigation(label, *target)) return false;
  window(label).url = target->href();
  return true;
}

void HeadlessBackend::request_new_window(const std::string& label, const std::string& url) {
  auto requested = url::Url::parse(url);
  if (!requested) fault("not a URL: " + url);
  impl_->host->new_window(label, *requested);
}

void HeadlessBackend::user_input(const std::string& label) {
  // Stamps the activation with the manual clock, so advance() decides whether take_user_activation
  // still finds it within its lifetime.
  window(label).activation.input(impl_->clock());
}

void HeadlessBackend::page_load(const std::string& label, PageLoadEvent event,
                                const std::string& url, std::string error) {
  auto loaded = url::Url::parse(url);
  if (!loaded) fault("not a URL: " + url);
  impl_->host->page_load(label, PageLoad{event, std::move(*loaded), std::move(error)});
}

// False for a gone window or a refused request; otherwise the window is destroyed and the core is
// told.
bool HeadlessBackend::request_close(const std::string& label) {
  WindowRecord* record = impl_->open_window(label);
  if (record == nullptr || !impl_->host->close_requested(label)) return false;
  impl_->destroy(*record);
  return true;
}

// The record's geometry is updated before the core hears of the event, so a window_state call made
// from its handlers sees the new values.
void HeadlessBackend::report_event(const std::string& label, const WindowEvent& event) {
  WindowRecord& record = window(label);
  if (const auto* moved = std::get_if<Moved>(&event)) {
    record.state.x = moved->x;
    record.state.y = moved->y;
  } else if (const auto* resized = std::get_if<Resized>(&event)) {
    record.state.inner_size = Size{double(resized->width), double(resized->height)};
  }
  impl_->host->window_event(label, event);
}

std::string HeadlessBackend::invoke_key() const {
  return impl_->invoke_key;
}

// Builds the page script's message; passing a key other than invoke_key makes a message that does
// not carry the window's key.
std::shared_ptr<std::optional<Reply>> HeadlessBackend::invoke(const std::string& label,
                                                              const std::string& command,
                                                              nlohmann::json args,
                                                              std::optional<std::string> key) {
  const nlohmann::json message = {
      {"cmd", command}, {"key", key.value_or(impl_->invoke_key)}, {"payload", std::move(args)}};
  return send_raw(label, message.dump());
}

std::shared_ptr<std::optional<Reply>> HeadlessBackend::invoke_bytes(
    const std::string& label, const std::string& command, std::vector<std::uint8_t> bytes) {
  const nlohmann::json message = {
      {"cmd", command}, {"key", impl_->invoke_key}, {"bytes", std::move(bytes)}};
  return send_raw(label, message.dump());
}

// The slot stays empty until the core replies, which may happen later, for example from a job
// during run_until_idle. It is shared so the reply callback can fill it after this returns. A
// reply must be a JSON object with a boolean "ok"; a missing "value" becomes null.
std::shared_ptr<std::optional<Reply>> HeadlessBackend::send_raw(const std::string& label,
                                                                std::string message) {
  auto slot = std::make_shared<std::optional<Reply>>();
  impl_->host->ipc_message(label, message, [slot](std::string reply) {
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("ok") || !parsed["ok"].is_boolean()) {
      fault("the core sent an unreadable reply: " + reply);
    }
    *slot = Reply{parsed["ok"].get<bool>(), parsed.value("value", nlohmann::json())};
  });
  return slot;
}

// Each round drains the loop, then jumps the clock straight to the earliest timer however far off
// it is. No exit code and no timer left is a fault.
int HeadlessBackend::run(BackendHost& host) {
  impl_->ui_thread = std::this_thread::get_id();
  impl_->host = &host;
  host.loop_ready();
  for (;;) {
    run_until_idle();
    if (auto code = exit_code()) return *code;
    if (!impl_->step_clock(std::chrono::nanoseconds::max())) {
      fault("headless loop: nothing left to run and no exit asked for");
    }
  }
}

// Once quit is asked, jobs are refused, so nothing joins the queue after the exit code is set.
bool HeadlessBackend::post(std::function<void()> job) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->quit_code) return false;
    impl_->queue.push_back(std::move(job));
  }
  impl_->wake.notify_all();
  return true;
}

// The first code wins; later calls only wake the waiter.
void HeadlessBackend::quit(int code) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->quit_code) impl_->quit_code = code;
  }
  impl_->wake.notify_all();
}

bool HeadlessBackend::on_ui_thread() const {
  return impl_->ui_thread.load() == std::this_thread::get_id();
}

// A negative delay counts as zero, so the job is due at the current time and runs at the next
// run_until_idle.
void HeadlessBackend::post_after(std::chrono::nanoseconds after, std::function<void()> job) {
  std::lock_guard lock(impl_->mutex);
  impl_->timers.push_back({impl_->now + std::max(after, std::chrono::nanoseconds(0)),
                           impl_->next_order++, std::move(job)});
}

void HeadlessBackend::tasks_idle() {
  // Taking the lock orders this with a waiter that has just seen tasks busy.
  { std::lock_guard lock(impl_->mutex); }
  impl_->wake.notify_all();
}

// A destroyed record with the same label is replaced; a window that is still open under that label
// is refused.
base::Result<void> HeadlessBackend::create_window(const WindowBuilder::Settings& settings,
                                                  const std::string& invoke_key) {
  if (impl_->open_window(settings.label) != nullptr) {
    return base::unexpected("a window labelled " + settings.label + " exists already");
  }
  impl_->invoke_key = invoke_key;
  WindowRecord record;
  record.settings = settings;
  record.url = settings.first_url;
  record.state.visible = true;
  record.state.inner_size = settings.inner_size;
  impl_->records.insert_or_assign(settings.label, std::move(record));
  return {};
}

// Every op is recorded, including SetFocus and StartDragging, which change no state. Close goes
// through close_requested like a system request, while Destroy does not ask.
base::Result<void> HeadlessBackend::window_op(std::string_view label, WindowOp op) {
  WindowRecord* record = impl_->open_window(label);
  if (record == nullptr) return gone();
  record->ops.push_back(op);
  auto& state = record->state;
  switch (op) {
    case WindowOp::Minimize:
      state.minimized = true;
      break;
    case WindowOp::Unminimize:
      state.minimized = false;
      break;
    case WindowOp::Maximize:
      state.maximized = true;
      break;
    case WindowOp::Unmaximize:
      state.maximized = false;
      break;
    case WindowOp::Show:
      state.visible = true;
      break;
    case WindowOp::Hide:
      state.visible = false;
      break;
    case WindowOp::Close:
      if (impl_->host->close_requested(label)) impl_->destroy(*record);
      break;
    case WindowOp::Destroy:
      impl_->destroy(*record);
      break;
    case WindowOp::SetFocus:
    case WindowOp::StartDragging:
      break;
  }
  return {};
}

// Returns a copy of the state; a gone window gives kFailedToReceive.
base::Result<WindowState> HeadlessBackend::window_state(std::string_view label) {
  WindowRecord* record = impl_->open_window(label);
  if (record == nullptr) return base::unexpected(std::string(kFailedToReceive));
  return record->state;
}

base::Result<void> HeadlessBackend::set_geometry(std::string_view label,
                                                 std::optional<std::pair<int, int>> position,
                                                 std::optional<Size> size) {
  WindowRecord* record = impl_->open_window(label);
  if (record == nullptr) return gone();
  if (position) std::tie(record->state.x, record->state.y) = *position;
  if (size) record->state.inner_size = *size;
  return {};
}

base::Result<std::string> HeadlessBackend::webview_url(std::string_view label) {
  WindowRecord* record = impl_->open_window(label);
  if (record == nullptr) return base::unexpected(std::string(kFailedToReceive));
  return record->url;
}

// Scripts are recorded, not run; fail_eval lets a test make this call fail as it would for a gone
// window.
base::Result<void> HeadlessBackend::eval(std::string_view label, const std::string& script) {
  WindowRecord* record = impl_->open_window(label);
  if (record == nullptr || record->fail_eval) return gone();
  record->scripts.push_back(script);
  return {};
}

base::Result<void> HeadlessBackend::with_webview(
    std::string_view label, const std::function<void(PlatformWebview&)>& callback) {
  WindowRecord* record = impl_->open_window(label);
  if (record == nullptr) return gone();
  RecordingWebview webview(*record);
  callback(webview);
  return {};
}

// Succeeds at most once per user_input, and only within the activation's lifetime on the manual
// clock.
bool HeadlessBackend::take_user_activation(std::string_view label) {
  WindowRecord* record = impl_->open_window(label);
  return record != nullptr && record->activation.take_action(impl_->clock());
}

}  // namespace weft::headless
