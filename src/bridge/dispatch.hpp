// The command dispatcher: the 13 commands the Site's pages may call, where each
// runs, and how its result becomes the page's answer.
#pragma once

#include <array>
#include <string_view>

#include "weft/ipc.hpp"

namespace halvorine {

/// The native commands, in the order of the permissions that setup grants.
inline constexpr std::array<std::string_view, 13> kCommands = {"app_sign_in_start",
                                                               "app_sign_in_state",
                                                               "app_sign_in_take",
                                                               "app_open_window",
                                                               "app_open_external",
                                                               "app_window_minimize",
                                                               "app_window_toggle_maximize",
                                                               "app_window_close",
                                                               "app_window_is_maximized",
                                                               "app_update_ready",
                                                               "app_update_install",
                                                               "app_connect_status",
                                                               "app_connect_open"};

/// The framework's InvokeHandler. UI thread. For one of kCommands (compared byte
/// for byte) the request is answered, or moved into a task that answers it, and
/// the result is true; any other name leaves the request unanswered and gives
/// false. Answers are JSON; failures are JSON strings.
bool invoke_handler(weft::InvokeRequest& request);

}  // namespace halvorine
