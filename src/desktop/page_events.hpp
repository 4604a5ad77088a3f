// Page events: how the shell tells the Site's open pages that something changed
// (a sign-in came back, an update waits).
#pragma once

#include <string_view>

#include "weft/app.hpp"

namespace halvorine {

/// Runs "window.dispatchEvent(new Event({}))" with `name` as a JSON string in every
/// window that shows a page of the Site. Any thread.
void broadcast_page_event(const weft::App& app, std::string_view name);

}  // namespace halvorine
