// Starting programs without waiting for them. Children are reaped in the
// background so that none is left a zombie.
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

}  // namespace weft
