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

// Where a call stands in the source. clang before 15 can't build the standard
// library's std::source_location; it gets a stand-in from the builtins it has.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return SourceLocation(file, line, column);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  constexpr SourceLocation(const char* file, unsigned line, unsigned column) noexcept
      : file_(file), line_(line), column_(column) {}
  const char* file_;
  unsigned line_;
  unsigned column_;
};
#endif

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
[[noreturn]] void fault(std::string message, SourceLocation where = SourceLocation::current());

}  // namespace weft
