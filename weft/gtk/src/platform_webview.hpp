// The web view's settings as PlatformWebview offers them on WebKitGTK.
#pragma once

#include <webkit2/webkit2.h>

#include "weft/window.hpp"

namespace weft::gtk {

/// WebKitGTK (2.50, GTK 3) has none of the six behaviours these setters switch:
/// it shows no status bar, zooms on no key or wheel, binds no browser shortcut
/// (no reload, history or find keys, no back and forward mouse buttons) and
/// offers no password saving or form autofill; its touch-screen pinch zoom has
/// no switch. So each behaviour is as off as it gets and every setter answers
/// false.
class GtkPlatformWebview : public PlatformWebview {
 public:
  explicit GtkPlatformWebview(WebKitWebView* view) : view_(view) {}

  /// The WebKitWebView, for code that knows it runs on this backend.
  WebKitWebView* web_view() const { return view_; }

  bool set_status_bar_enabled(bool) override { return false; }
  bool set_zoom_control_enabled(bool) override { return false; }
  bool set_browser_accelerator_keys_enabled(bool) override { return false; }
  bool set_password_autosave_enabled(bool) override { return false; }
  bool set_general_autofill_enabled(bool) override { return false; }
  bool set_pinch_zoom_enabled(bool) override { return false; }

 private:
  WebKitWebView* view_;
};

}  // namespace weft::gtk
