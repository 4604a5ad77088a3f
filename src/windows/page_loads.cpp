/*
 * Logs each failed page load with its address and reason; every other load goes to
 * finish_close_on_blank, which may end a closing window.
 */
#include "windows/page_loads.hpp"

#include "desktop/desktop.hpp"
#include "windows/close.hpp"

namespace halvorine {

void handle_page_load(weft::Window& window, const weft::PageLoad& load) {
  if (load.event == weft::PageLoadEvent::Failed) {
    log_app(window.app().state<Desktop>(),
            "couldn't load " + address_for_log(load.url) + ": " + load.error);
    return;
  }
  finish_close_on_blank(window, load);
}

}  // namespace halvorine
