// Windows, each holding exactly one web view, and the builder that makes them.
//
// A Window is a handle by label: it stays valid after the window is gone, and
// every operation on a gone window fails (or, for work posted late, does nothing).
// Window operations take effect at once on the UI thread and are posted to the
// event loop from other threads; close() and destroy() are always posted. An
// operation fails with kFailedToSend when the window is gone or the loop can't
// take it; once posted, it succeeded as far as the caller can know. State reads
// answer on the UI thread only and fail with kFailedToReceive elsewhere or for a
// gone window: a task reads them through weft::on_ui().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "url/url.hpp"
#include "weft/app.hpp"
#include "weft/window_types.hpp"

namespace weft {

class Window;

/// The URL scheme and the host name under which the framework serves the page
/// assets, "weft://localhost/index.html": the app's only local origin. Nothing is
/// served over http or https, where every "*.localhost" name reaches loopback and
/// whatever server listens there.
inline constexpr std::string_view kAssetScheme = "weft";
inline constexpr std::string_view kAssetHost = "localhost";
/// True for an address on the asset origin: scheme "weft", host "localhost", no
/// port.
inline bool is_asset_origin(const url::Url& address) {
  return address.scheme() == kAssetScheme && address.host_text() == kAssetHost && !address.port();
}
/// The first URL of a window that shows the asset at `path` ("index.html").
std::string asset_url(std::string_view path);

/// The framework's error texts ("runtime error: {}").
inline constexpr std::string_view kFailedToSend =
    "runtime error: failed to send message to the webview";
inline constexpr std::string_view kFailedToReceive =
    "runtime error: failed to receive message from webview";

/// How long a click, key press or touch in a web view stays usable for an
/// action outside the app (Window::take_user_activation): as long as browsers
/// let such input open a pop-up, enough for a page to act on its own click, and
/// too short to be kept in reserve for later.
inline constexpr std::chrono::seconds kUserActivationLifetime{5};

struct Size {
  double width = 0;
  double height = 0;
};
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
enum class Theme { Light, Dark };

/// A page-load report of a window's main frame. Failed: the load ended without
/// its page (a redirect loop, a connection reset, an unknown host...) and the
/// web view shows its error page in the page's place; a navigation that the
/// navigation filter refused, or that the page or a newer navigation stopped,
/// is no failure.
enum class PageLoadEvent { Started, Finished, Failed };
struct PageLoad {
  PageLoadEvent event;
  url::Url url;
  /// Failed only: the web view's description of what went wrong.
  std::string error;
};

/// The answer to a page's request for a new window. Only Deny exists, so the
/// backends don't read it: the web view never opens a window of its own.
enum class NewWindowResponse { Deny };

/// Asked before every top-level navigation; false cancels it.
using NavigationFilter = std::function<bool(const url::Url& target)>;
/// Asked when the page asks for a new window (window.open, a target "_blank" link,
/// a link clicked with Ctrl or Shift).
using NewWindowFilter = std::function<NewWindowResponse(const url::Url& requested)>;
using PageLoadCallback = std::function<void(Window& window, const PageLoad& load)>;

/// The platform web view's settings, as a backend offers them. Each setter
/// answers whether the platform has that setting.
class PlatformWebview {
 public:
  virtual ~PlatformWebview() = default;
  virtual bool set_status_bar_enabled(bool on) = 0;
  virtual bool set_zoom_control_enabled(bool on) = 0;
  virtual bool set_browser_accelerator_keys_enabled(bool on) = 0;
  virtual bool set_password_autosave_enabled(bool on) = 0;
  virtual bool set_general_autofill_enabled(bool on) = 0;
  virtual bool set_pinch_zoom_enabled(bool on) = 0;
};

/// A window and its web view.
class Window {
 public:
  Window(const App& app, std::string label);

  const std::string& label() const { return label_; }
  const App& app() const { return app_; }
  /// True while the window exists.
  bool exists() const;

  /// The web view's current address, read now; fails when the web view can't
  /// answer (gone) or the address doesn't parse. UI thread only; a task reads it
  /// through weft::on_ui().
  base::Result<url::Url> url() const;
  /// Hands `script` to the web view to run in its main frame without waiting for
  /// its result; fails when the web view is gone or refuses it. Any thread: on the
  /// UI thread the web view takes it at once, from others it is posted.
  base::Result<void> eval(std::string script) const;

  base::Result<void> minimize() const;
  base::Result<void> unminimize() const;
  base::Result<void> maximize() const;
  base::Result<void> unmaximize() const;
  base::Result<void> show() const;
  base::Result<void> hide() const;
  base::Result<void> set_focus() const;
  /// Posts a close request, which goes through the window-event callback.
  base::Result<void> close() const;
  /// Posts the destruction of the window, with no close request.
  base::Result<void> destroy() const;
  base::Result<bool> is_maximized() const;
  base::Result<bool> is_minimized() const;
  base::Result<bool> is_visible() const;
  /// Outer position and inner size in logical pixels, for saving geometry.
  base::Result<std::pair<int, int>> position() const;
  base::Result<Size> inner_size() const;
  base::Result<void> set_position(int x, int y) const;
  base::Result<void> set_inner_size(Size size) const;

  /// Runs `callback` on the UI thread with the platform web view. Fails when the
  /// window is gone or the loop can't take it.
  base::Result<void> with_webview(std::function<void(PlatformWebview&)> callback) const;

  /// Starts a window move with the mouse, as the drag region asks.
  base::Result<void> start_dragging() const;

  /// Spends the user's latest click, key press or touch in this window's web
  /// view on one action outside the app, such as a page sent to the browser:
  /// true when that input came less than kUserActivationLifetime ago and nothing
  /// has spent it yet; it is spent from then on. Only input from the user
  /// counts, wherever in the page (any frame) it landed: a page can't make one.
  /// UI thread only; false elsewhere and for a gone window.
  bool take_user_activation() const;

 private:
  App app_;
  std::string label_;
};

/// Settings of a new window and its web view. Build on the UI thread.
class WindowBuilder {
 public:
  WindowBuilder(const App& app, std::string label, std::string first_url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(Size size);
  WindowBuilder& min_inner_size(Size size);
  WindowBuilder& center();
  WindowBuilder& theme(Theme theme);
  WindowBuilder& background_color(Rgba color);
  WindowBuilder& webview_background_color(Rgba color);
  WindowBuilder& decorations(bool on);
  /// No effect on these backends: weft has no file-drop events to switch off.
  WindowBuilder& drag_drop_handler(bool on);
  /// Scripts that run at the start of every document, main frame only, in the
  /// order added, before the page's own scripts.
  WindowBuilder& initialization_script(std::string script);
  WindowBuilder& on_navigation(NavigationFilter filter);
  WindowBuilder& on_new_window(NewWindowFilter filter);
  WindowBuilder& on_page_load(PageLoadCallback callback);

  /// Makes the window, visible at once, then tells each plug-in
  /// (Plugin::window_created). UI thread only. Fails when the label is taken, off
  /// the UI thread, or when the platform refuses.
  base::Result<Window> build();

  /// What was set, for backends.
  struct Settings {
    std::string label;
    std::string first_url;
    std::string title;
    Size inner_size{800, 600};
    std::optional<Size> min_inner_size;
    bool centered = false;
    Theme theme = Theme::Light;
    std::optional<Rgba> background_color;
    std::optional<Rgba> webview_background_color;
    bool decorations = true;
    bool drag_drop_handler = true;
    std::vector<std::string> initialization_scripts;
    NavigationFilter navigation_filter;
    NewWindowFilter new_window_filter;
    PageLoadCallback page_load;
    /// The window icon: the context's default icon.
    std::optional<Icon> icon;
  };

 private:
  App app_;
  Settings settings_;
};

}  // namespace weft
