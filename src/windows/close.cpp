#include "windows/close.hpp"

namespace halvorine {

void handle_window_event(weft::Window& window, const weft::WindowEvent& event) {
  (void)window;
  (void)event;
}

bool close_window_gracefully(weft::Window& window) {
  (void)window;
  return true;
}

weft::Task<void> run_close_sequence(weft::Window window) {
  (void)window;
  co_return;
}

void finish_close_on_blank(weft::Window& window, const weft::PageLoad& load) {
  (void)window;
  (void)load;
}

}  // namespace halvorine
