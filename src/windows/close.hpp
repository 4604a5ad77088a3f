// Graceful close: a closing window vanishes at once, its page gets "pagehide" and a
// moment to finish, then "about:blank" replaces it and the window is destroyed.
#pragma once

#include "weft/app.hpp"
#include "weft/task.hpp"
#include "weft/window.hpp"

namespace halvorine {

/// The window-event callback: refuses a first close request and starts the
/// graceful close instead.
void handle_window_event(weft::Window& window, const weft::WindowEvent& event);
/// True lets the close go ahead; false means the graceful close has begun.
bool close_window_gracefully(weft::Window& window);
weft::Task<void> run_close_sequence(weft::Window window);
/// The page-load hook: destroys a closing window once "about:blank" has loaded.
void finish_close_on_blank(weft::Window& window, const weft::PageLoad& load);
/// True once the window's graceful close has begun: it is hidden and about to go.
bool is_closing(const weft::Window& window);

}  // namespace halvorine
