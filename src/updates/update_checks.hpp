// The shell's update pieces live in this folder, on top of the self-update
// library (updates/ at the top, which knows nothing of the shell): the update
// task here, the install at exit (update_on_exit.hpp) and the update commands'
// bodies (update_commands.hpp). The waiting update is the library's
// PendingUpdate, held by the Desktop.
//
// The update task: checks the update endpoints at start and every six hours,
// downloads and verifies a newer installer, keeps it waiting and tells the Site's
// pages.
#pragma once

#include <chrono>
#include <string>

#include "weft/app.hpp"
#include "weft/task.hpp"

namespace halvorine::updates {

/// Time between the end of one pass and the start of the next.
inline constexpr std::chrono::seconds kCheckInterval{21'600};

/// Decides once whether the update task exists: when the `updater` settings hold a
/// non-empty `endpoints` array, or the environment variable `variable` holds a base
/// address (see env_url), spawns run_update_loop detached. Returns at once; logs
/// nothing. UI thread (setup's last step).
void start_update_checks(const weft::App& app, std::string variable);

/// The task's body: one pass at once, then one pass after each sleep of
/// kCheckInterval, for the life of the process. A pass writes at most one log line;
/// an exception that a pass throws is its failure, logged as "app updates: {}" with
/// the exception's text.
weft::Task<void> run_update_loop(weft::App app, std::string variable);

}  // namespace halvorine::updates
