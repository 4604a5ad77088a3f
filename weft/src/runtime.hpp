// The async runtime's process-wide parts and the fault plumbing they share.
#pragma once

#include "weft/fault.hpp"

namespace weft {

/// True on threads that run task code: the task workers and the blocking-job
/// threads. A fault there ends the task instead of the process.
bool in_task();

/// Runs the fault-hook chain for `info` and nothing else.
void report_fault(const FaultInfo& info);

}  // namespace weft
