// What a pager or a task bar asks of the window manager for another program's
// window (the EWMH client messages to the root window). The changes are the
// window manager's own: the app only hears of them through its window's events,
// and a test waits for them with Display::wait_for_state.
#pragma once

namespace weft::e2e {

class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  /// Adds or removes both maximized states (_NET_WM_STATE).
  void maximize(unsigned long window, bool on);
  /// Iconifies the window (WM_CHANGE_STATE, IconicState).
  void minimize(unsigned long window);
  /// Makes the window the active one, which shows it again when iconified.
  void activate(unsigned long window);
  /// Moves the window's frame to x, y (_NET_MOVERESIZE_WINDOW).
  void move(unsigned long window, int x, int y);

 private:
  void send(unsigned long window, const char* message, long a, long b, long c, long d, long e);

  struct Impl;
  Impl* impl_;
};

}  // namespace weft::e2e
