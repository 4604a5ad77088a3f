// Programs the tests run as real peers (openssl, minisign, a test server),
// looked up on PATH, in the test's own environment, with no standard input.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

/// Starts `args`; its standard output goes to `out_fd` when one is given (its
/// standard error then stays the test's), else both go nowhere. Gives the
/// process id, or -1 when it can't start.
pid_t start(const std::vector<std::string>& args, int out_fd = -1);

/// Runs `args` to its end with its output thrown away; its exit code, or -1
/// when it couldn't start or didn't exit normally.
int run(const std::vector<std::string>& args);

}  // namespace test_support
