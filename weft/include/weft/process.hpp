// Starting programs without waiting for them, and ending this one at once.
// Children are reaped in the background so that none is left a zombie.
#pragma once

#include <string>
#include <vector>

#include "base/expected.hpp"

namespace weft {

/// Starts `program` with `args` (not including the program itself as argv[0],
/// which is `program`), inheriting the environment, working folder and standard
/// streams. `program` without a "/" is looked up on PATH. The error is
/// "{} (os error {})": the system's message and errno.
base::Result<void> spawn_process(const std::string& program, const std::vector<std::string>& args);

/// "{} (os error {})" for `err`.
std::string os_error_text(int err);

/// Flushes standard output and error and ends the process with `code` at once,
/// running no destructor, since other threads may still be running. Only those
/// two streams: flushing every stream waits for each one's lock, and a thread
/// blocked reading standard input holds that one for good.
[[noreturn]] void end_process_now(int code);

}  // namespace weft
