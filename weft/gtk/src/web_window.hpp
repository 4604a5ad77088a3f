// One window of the backend: a GtkWindow holding one WebKitWebView, its page
// script and initialisation scripts, its IPC channel and its signal handlers.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gobject.hpp"
#include "resize_border.hpp"
#include "weft/backend.hpp"

namespace weft::gtk {

class GtkBackend;

class WebWindow {
 public:
  /// Builds the window and its web view and starts loading settings.first_url.
  /// The window counts as visible from here on; it goes on screen once the
  /// current piece of UI work is done, so that what is set right after the
  /// build (a saved size, position or maximized state) is its first look
  /// rather than a jump. UI thread.
  WebWindow(GtkBackend& backend, BackendHost& host, const WindowBuilder::Settings& settings,
            const std::string& invoke_key);
  /// Disconnects every handler first, then takes the platform window down if it
  /// is still up; the host hears nothing of it.
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  /// The window whose web view `view` is, or null.
  static WebWindow* of(WebKitWebView* view);

  const std::string& label() const { return label_; }
  WebKitWebView* web_view() const { return view_.get(); }

  /// The operations of WindowOp except Close, which goes through the backend
  /// because the host may be asked first.
  void minimize();
  void unminimize();
  void maximize();
  void unmaximize();
  void show();
  void hide();
  void focus();
  void destroy();
  /// Starts a window move under the pointer while the primary button that
  /// pressed in the web view is still down; nothing otherwise.
  void start_dragging();

  WindowState state() const;
  void set_geometry(std::optional<std::pair<int, int>> position, std::optional<Size> size);
  /// The address of the document the main frame shows (committed), not of a
  /// navigation still in progress; "about:blank" before the first one commits.
  std::string url() const;
  void eval(const std::string& script);
  /// The navigation guard: the main frame is about to send its request for
  /// `uri` (`redirect` for a hop after the first). Asks the navigation filter and
  /// answers whether the request may go; a refused one leaves the page as it
  /// was and reports no page load.
  bool judge_request(std::string_view uri, bool redirect);
  /// Whether a download of `uri` that this window's page started may go ahead,
  /// as a browser's defaults have it: one that the main frame's own navigation
  /// became, one that a click or key press started (in any frame), or a file
  /// the page made itself (a blob: address of the main frame's origin). A frame
  /// can't start one by itself, and a click or key press starts one download
  /// only: the first spends it.
  bool may_download(std::string_view uri);
  /// Spends the user's latest input in the web view on an action outside the
  /// app (UserActivation::take_action).
  bool take_user_activation();
  /// The asset at `path` for a request of this window's web view.
  std::optional<Asset> asset(std::string_view path) { return host_.asset(path); }

 private:
  static gboolean on_first_show(gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static void on_map_changed(GtkWidget*, gpointer self);
  static gboolean on_property(GtkWidget*, GdkEventProperty* event, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_user_input(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError*,
                                 gpointer self);
  static void on_uri_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);

  /// about:srcdoc sends no request from the main frame: judged once the web
  /// process says whether it can be an iframe's.
  void judge_srcdoc(WebKitPolicyDecision* decision);
  static void on_srcdoc_answer(GObject* source, GAsyncResult* result, gpointer data);
  void cancel_first_show();
  void report_new_window(const char* uri);
  bool ask_navigation(const url::Url& target);
  void report_page_load(PageLoadEvent event, const char* uri, std::string error = {});

  GtkBackend& backend_;
  BackendHost& host_;
  std::string label_;
  bool gone_ = false;  // the platform window has been destroyed

  Ref<GtkWindow> window_;
  Ref<WebKitUserContentManager> content_;
  Ref<WebKitWebView> view_;
  Ref<GtkCssProvider> background_;
  std::optional<ResizeBorder> resize_border_;  // frameless windows only
  std::optional<Rgba> background_color_;
  std::optional<Rgba> webview_background_color_;  // what an error page is drawn on
  // After the objects they are connected to, so that they go first.
  std::vector<Connection> connections_;

  guint first_show_ = 0;  // the pending first show, until it runs
  std::string committed_url_ = "about:blank";
  std::string main_response_url_;  // the main frame's latest response
  std::string gesture_url_;        // the latest navigation a user's gesture started, until a
                                   // download spends it
  UserActivation activation_;      // what the user's latest input still allows
  std::string approved_url_;       // the main frame's request the filter let go last
  std::string refused_url_;        // the main frame's request the filter refused last
  bool refused_load_ = false;      // the failing load was refused: its finish goes unreported
  // Where the mapped window's frame was at its last configure event. Asking X
  // for it costs round trips to the server on every read; the window manager
  // announces each move with a configure event and each new frame with
  // _NET_FRAME_EXTENTS, so the answer holds until one of them comes. Empty
  // while unmapped, where GTK answers from its own records.
  mutable std::optional<std::pair<int, int>> mapped_position_;
  std::pair<int, int> last_position_{-1, -1};
  std::pair<int, int> last_size_{-1, -1};
  bool primary_held_ = false;
  std::uint32_t primary_pressed_at_ = 0;
};

}  // namespace weft::gtk
