// Start-up: the Site first, then the application from its builder, its build-time
// configuration and its event loop.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/site.hpp"
#include "weft/app.hpp"
#include "weft/backend.hpp"
#include "weft/context.hpp"

namespace halvorine {

/// Adds the plug-ins in their order (single instance, deep links, window geometry,
/// opening URLs, self-update) and the command dispatcher, setup with `site`, and
/// the window-event callback.
void assemble(weft::Builder& builder, Site site);

/// The run-event callback. Once the loop has ended: installs a waiting update
/// (updates::handle_run_event), then tells the app log's untold repeats, which no
/// later entry will.
void handle_run_event(weft::App& app, const weft::RunEvent& event);

/// Runs build_context on a thread of its own with an 8 MiB stack and waits for it.
/// A thread that can't be started, or a fault on it, ends the process (101).
weft::Context create_context(weft::Assets assets, std::string_view update_pubkey = {});

/// The process entry's work. `args` is the argument list, the program path first;
/// `site_address` the built-in Site address; `update_pubkey`, when not empty, the
/// key updates must be signed with (see build_context). A bad address is reported
/// on standard error and gives 1; a failed build is a fault (101); otherwise the
/// event loop runs and its exit code is the result. A second launch ends in the
/// single-instance plug-in with exit code 0.
int run(std::shared_ptr<weft::Backend> backend, std::vector<std::string> args,
        std::string_view site_address, std::string_view update_pubkey = {});

}  // namespace halvorine
