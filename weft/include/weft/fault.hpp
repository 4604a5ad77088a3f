// Faults: unrecoverable errors. A fault goes to the fault-hook chain; on the UI
// thread, before the event loop runs or on any thread of the app's own, it then
// ends the process with exit code 101 (standard streams flushed, no static
// destructors run); inside a task, or a blocking job of one, it ends that task
// only, by unwinding it with an exception that the task's root catches, so task
// code never swallows exceptions with catch (...). A fault inside a fault hook
// is written to standard error and ends the process.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace weft {

struct FaultInfo {
  /// The fault's text message, when it carries one.
  std::optional<std::string> message;
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
};

/// "panicked at {file}:{line}:{column}:" then a line break and the message; without
/// a message, "panicked at {file}:{line}:{column}".
std::string describe(const FaultInfo& info);

using FaultHook = std::function<void(const FaultInfo& info)>;

/// Takes the hook in force out of the chain (the default one, which writes the
/// description to standard error, when none was set).
FaultHook take_fault_hook();
/// Installs `hook`; it may call the hook it replaced to pass the fault on. Hooks
/// run on the thread that faults.
void set_fault_hook(FaultHook hook);

/// Raises a fault. Does not return.
[[noreturn]] void fault(std::string message,
                        std::source_location where = std::source_location::current());

}  // namespace weft
