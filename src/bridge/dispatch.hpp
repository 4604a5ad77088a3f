// The command dispatcher: the 13 commands the Site's pages may call, where each
// runs, and how its result becomes the page's answer.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/commands.hpp"
#include "weft/ipc.hpp"

namespace halvorine {

/// A command body, by where it runs and whether it takes a string argument. A
/// UI-thread body runs inside the dispatcher call; a task body runs as one task
/// per call, which answers the page when the body ends.
using UiBody = Answer (*)(const weft::App&, const weft::Window&);
using UiArgBody = Answer (*)(const weft::App&, const weft::Window&, std::string);
using TaskBody = weft::Task<Answer> (*)(weft::App, weft::Window);
using TaskArgBody = weft::Task<Answer> (*)(weft::App, weft::Window, std::string);
using CommandBody = std::variant<UiBody, UiArgBody, TaskBody, TaskArgBody>;

/// One native command. Its string argument, where it has one, is read before
/// the Site guard, so a request without a valid one gets the framework's
/// argument error whatever page sent it. The guard runs before every body; a
/// task body meets it again on the UI thread when its task starts.
struct Command {
  std::string_view name;
  /// The key of the string argument the body takes; empty when it takes none.
  std::string_view arg;
  CommandBody body;
};

/// The native commands, in the order of the permissions that setup grants.
inline constexpr std::array<Command, 13> kCommands = {{
    {"app_sign_in_start", {}, app_sign_in_start},
    {"app_sign_in_state", {}, app_sign_in_state},
    {"app_sign_in_take", {}, app_sign_in_take},
    {"app_open_window", "path", app_open_window},
    {"app_open_external", "url", app_open_external},
    {"app_window_minimize", {}, app_window_minimize},
    {"app_window_toggle_maximize", {}, app_window_toggle_maximize},
    {"app_window_close", {}, app_window_close},
    {"app_window_is_maximized", {}, app_window_is_maximized},
    {"app_update_ready", {}, app_update_ready},
    {"app_update_install", {}, app_update_install},
    {"app_connect_status", {}, app_connect_status},
    {"app_connect_open", {}, app_connect_open},
}};

/// The entry of kCommands of this name, compared byte for byte; null for none.
const Command* find_command(std::string_view name);

/// A UI-thread command as the dispatcher runs it once its argument is read: the
/// Site guard, then the body. UI thread.
Answer run_ui_command(const Command& command, const weft::App& app, const weft::Window& webview,
                      std::string arg = {});

/// A task command as its task runs it: the Site guard, read on the UI thread,
/// then the body.
weft::Task<Answer> run_task_command(const Command& command, weft::App app, weft::Window webview,
                                    std::string arg = {});

/// The framework's InvokeHandler. UI thread. For one of kCommands the request is
/// answered, or moved into a task that answers it, and the result is true; any
/// other name leaves the request unanswered and gives false. Answers are JSON;
/// failures are JSON strings.
bool invoke_handler(weft::InvokeRequest& request);

}  // namespace halvorine
