/*
 * Reports faults through one process-wide hook and then ends the failing task or the process.
 * Installing and taking the hook swap it under a mutex, while report_fault copies it under the
 * lock and calls it outside, so a hook never runs with the lock held. A thread-local flag sends a
 * fault raised inside a hook straight to the standard-error writer.
 */
#include "weft/fault.hpp"

#include <cstdio>
#include <mutex>

#include "runtime.hpp"
#include "weft/process.hpp"
#include "weft/task.hpp"

namespace weft {

namespace {

std::mutex hook_mutex;
FaultHook installed;  // empty: the default hook is in force

void default_hook(const FaultInfo& info) {
  const std::string text = describe(info) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// A fault inside a hook must not run the hooks again.
thread_local bool in_hook = false;

}  // namespace

std::string describe(const FaultInfo& info) {
  std::string text = "panicked at " + info.file + ":" + std::to_string(info.line) + ":" +
                     std::to_string(info.column);
  if (info.message) text += ":\n" + *info.message;
  return text;
}

// The slot is left empty, so the default is in force afterwards, and the caller always gets
// something callable, even when nothing was installed.
FaultHook take_fault_hook() {
  std::lock_guard lock(hook_mutex);
  FaultHook taken = std::move(installed);
  installed = nullptr;
  if (!taken) taken = default_hook;
  return taken;
}

void set_fault_hook(FaultHook hook) {
  std::lock_guard lock(hook_mutex);
  installed = std::move(hook);
}

void report_fault(const FaultInfo& info) {
  if (in_hook) {
    default_hook(info);
    return;
  }
  FaultHook hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = installed;
  }
  in_hook = true;
  if (hook) {
    hook(info);
  } else {
    default_hook(info);
  }
  in_hook = false;
}

// nested is read before report_fault, which clears in_hook: a fault raised inside a hook never
// throws, so it ends the process with 101 even on a task thread.
void fault(std::string message, SourceLocation where) {
  const bool nested = in_hook;
  report_fault(FaultInfo{std::move(message), where.file_name(), where.line(), where.column()});
  if (in_task() && !nested) throw detail::TaskEnded{};
  end_process_now(101);
}

}  // namespace weft
