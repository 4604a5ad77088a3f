// The web view's settings as PlatformWebview offers them on WebKitGTK.
#pragma once

#include <webkit2/webkit2.h>

#include "weft/window.hpp"

namespace weft::gtk {

/// WebKitGTK (2.50, GTK 3) has no switch for any of these behaviours, so every
/// setter answers false; each says what the behaviour is on this engine.
class GtkPlatformWebview : public PlatformWebview {
 public:
  explicit GtkPlatformWebview(WebKitWebView* view) : view_(view) {}

  /// The WebKitWebView, for code that knows it runs on this backend.
  WebKitWebView* web_view() const { return view_; }

  /// No status bar: hovered links show nothing anywhere.
  bool set_status_bar_enabled(bool) override { return false; }
  /// No zoom on Ctrl with a key or the wheel: only the app could set a zoom level.
  bool set_zoom_control_enabled(bool) override { return false; }
  /// No browser shortcuts: no reload, history or find keys, nor back and forward buttons.
  bool set_browser_accelerator_keys_enabled(bool) override { return false; }
  /// No offer to save a password: that is the embedding browser's job.
  bool set_password_autosave_enabled(bool) override { return false; }
  /// No form autofill: likewise the embedding browser's job.
  bool set_general_autofill_enabled(bool) override { return false; }
  /// Pinch zoom on a touch screen stays on: WebKit's own zoom gesture has no switch.
  bool set_pinch_zoom_enabled(bool) override { return false; }

 private:
  WebKitWebView* view_;
};

}  // namespace weft::gtk
