// Installing a waiting update when the application ends.
#pragma once

#include "weft/app.hpp"

namespace halvorine::updates {

/// The run-event callback. On the exit event with an update waiting, logs
/// "app updates: installing {} on quit" and installs it without relaunch; on
/// success the process ends (exit code 0) inside this call, on failure it logs
/// "couldn't install the update: {}" and returns. Every other event: nothing.
void handle_run_event(weft::App& app, const weft::RunEvent& event);

}  // namespace halvorine::updates
