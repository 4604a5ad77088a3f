/*
 * Sends window manager requests as EWMH client messages to the root window, over an X connection
 * opened from the environment's display when the object is made and closed when it goes. Impl
 * holds that connection. Each public request reduces to one call of send, which packs five long
 * values into a 32-bit ClientMessage, addressed to the target window. send then waits until the X
 * server has processed the message.
 */
#include "window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace weft::e2e {

namespace {

// Says the request comes from a pager (source indication 2), which window
// managers follow without the checks they make for applications.
constexpr long kFromPager = 2;
// The action in the first data field of a _NET_WM_STATE message.
constexpr long kAdd = 1;
constexpr long kRemove = 0;

}  // namespace

struct WindowManager::Impl {
  ::Display* display = nullptr;
};

WindowManager::WindowManager() : impl_(new Impl) {
  impl_->display = XOpenDisplay(nullptr);
  if (impl_->display == nullptr) {
    // The destructor never runs for an object whose constructor throws, so the Impl is freed here.
    delete impl_;
    throw std::runtime_error("no X display: run the end-to-end tests through scripts/test.sh");
  }
}

WindowManager::~WindowManager() {
  XCloseDisplay(impl_->display);
  delete impl_;
}

void WindowManager::send(unsigned long window, const char* message, long a, long b, long c, long d,
                         long e) {
  ::Display* display = impl_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // With False the atom is created when the server doesn't have it yet.
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  event.xclient.data.l[3] = d;
  event.xclient.data.l[4] = e;
  // The window manager picks these messages up through the root's substructure masks; the window
  // field, not the destination, names the window acted on.
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Flushes the request and waits until the server has handled it, so a test's following wait
  // starts after it.
  XSync(display, False);
}

void WindowManager::maximize(unsigned long window, bool on) {
  ::Display* display = impl_->display;
  // Fields: action, first state, second state, source, unused.
  send(window, "_NET_WM_STATE", on ? kAdd : kRemove,
       static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
       static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), kFromPager,
       0);
}

void WindowManager::minimize(unsigned long window) {
  send(window, "WM_CHANGE_STATE", IconicState, 0, 0, 0, 0);
}

void WindowManager::activate(unsigned long window) {
  // Fields: source and timestamp; CurrentTime leaves the time to the window manager.
  send(window, "_NET_ACTIVE_WINDOW", kFromPager, CurrentTime, 0, 0, 0);
}

void WindowManager::move(unsigned long window, int x, int y) {
  // Gravity from the window's hints; x and y given; from a pager.
  const long flags = (1L << 8) | (1L << 9) | (kFromPager << 12);
  send(window, "_NET_MOVERESIZE_WINDOW", flags, x, y, 0, 0);
}

}  // namespace weft::e2e
