// What an app window does as the pages of its main frame load.
#pragma once

#include "weft/window.hpp"

namespace halvorine {

/// The page-load hook of every app window. A load that failed, and that the web
/// view now shows its error page for, is logged as "couldn't load {}: {}" with
/// the address (its password hidden) and the web view's reason; a closing window
/// goes once "about:blank" has loaded (finish_close_on_blank).
void handle_page_load(weft::Window& window, const weft::PageLoad& load);

}  // namespace halvorine
