// Faults: unrecoverable errors. A fault goes to the fault-hook chain; on the UI
// thread or before the event loop runs it then ends the process with exit code
// 101; inside a task it ends that task only.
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
/// Installs `hook`; it may call the hook it replaced to pass the fault on.
void set_fault_hook(FaultHook hook);

/// Raises a fault. Does not return.
[[noreturn]] void fault(std::string message,
                        std::source_location where = std::source_location::current());

}  // namespace weft
