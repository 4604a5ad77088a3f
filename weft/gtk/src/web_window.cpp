#include "web_window.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <chrono>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>

#include "gtk_backend.hpp"
#include "page_script.hpp"
#include "url/url.hpp"

namespace weft::gtk {

namespace {

constexpr const char* kWindowKey = "weft-window";
// Where the guard's extension sends a main-frame request it was told to refuse
// (weft/gtk/guard): an address nothing serves, so nothing is sent.
constexpr std::string_view kRefusedUri = "weft-refused:navigation";
constexpr std::string_view kSrcdoc = "about:srcdoc";
// Asks the guard's extension whether any frame of the page holds a srcdoc frame
// (weft/gtk/guard); the answer is a boolean.
constexpr const char* kSrcdocQuestion = "weft-srcdoc-frames";

void set_icon(GtkWindow* window, const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return;
  }
  // The pixbuf keeps its own copy, so the icon may go before the window.
  const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
      g_bytes_new(icon.rgba.data(), icon.rgba.size()), &g_bytes_unref);
  auto pixbuf = Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gtk_window_set_icon(window, pixbuf.get());
}

// One page request's way back. The reply is answered at most once; WebKit
// settles the page's promise (with undefined) by itself when the reply goes
// unanswered, which the page script leaves pending.
class PendingReply {
 public:
  PendingReply(std::weak_ptr<Backend> backend, WebKitScriptMessageReply* reply, JSCContext* context)
      : backend_(std::move(backend)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    auto release = [reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    auto backend = backend_.lock();
    if (backend && backend->on_ui_thread()) {
      release();
    } else if (backend) {
      // WebKit objects are touched on the UI thread only; once the loop is gone
      // the process is ending and they are left to it.
      backend->post(release);
    }
  }

  /// UI thread: the core delivers every answer there.
  void answer(const std::string& text) {
    if (answered_) return;
    answered_ = true;
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
  }

 private:
  std::weak_ptr<Backend> backend_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

std::optional<url::Url> parse(const char* uri) {
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Navigations to these schemes send a request from the web process, where the
// navigation guard's extension asks about each main-frame one before it goes
// (WebWindow::judge_request); the UI process's navigation action can't tell an
// iframe's from the main frame's. The rest send nothing and meet the filter at
// their navigation action.
bool sends_a_request(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == kAssetScheme || scheme == "data" ||
         scheme == "blob";
}

bool judged_before_sending(std::string_view uri) {
  auto parsed = parse(std::string(uri).c_str());
  return parsed && sends_a_request(parsed->scheme());
}

// The alpha as CSS wants it, "0.502" say: written by hand, since GTK has set
// the user's locale and its decimal separator may not be a point.
std::string alpha_text(std::uint8_t alpha) {
  const int thousandths = (alpha * 1000 + 127) / 255;
  std::string fraction = std::to_string(thousandths % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::to_string(thousandths / 1000) + "." + fraction;
}

// The clock of user activations: GLib's monotonic one, which input events and
// the decisions that spend them share.
std::chrono::nanoseconds monotonic_now() {
  return std::chrono::microseconds(g_get_monotonic_time());
}

GdkRGBA rgba(const Rgba& color) {
  return GdkRGBA{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0};
}

// A load that the page or a newer navigation stopped, or that became a download,
// failed at nothing: WebKit shows no error page for these either.
bool is_failure(const GError* error) {
  return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         !g_error_matches(error, WEBKIT_POLICY_ERROR,
                          WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

std::string html_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// WebKit's own error page: the failure's message in a bare body. Its text takes
// the default black, which a web view that paints a dark background beneath the
// page (app windows paint black) hides completely. The same page, in the dark
// colour scheme on such a background, so that its text is light.
std::string error_page(std::string_view message, const std::optional<Rgba>& background) {
  const bool dark = background && background->a > 127 &&
                    299 * background->r + 587 * background->g + 114 * background->b < 128 * 1000;
  return std::string("<html><head><meta charset=\"utf-8\">") +
         (dark ? "<meta name=\"color-scheme\" content=\"dark\">" : "") + "</head><body>" +
         html_text(message) + "</body></html>";
}

}  // namespace

WebWindow::WebWindow(GtkBackend& backend, BackendHost& host,
                     const WindowBuilder::Settings& settings, const std::string& invoke_key)
    : backend_(backend), host_(host), label_(settings.label) {
  content_ = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The handler is connected before the message handler exists, so that no
  // message can arrive unheard.
  connections_.emplace_back(content_.get(), "script-message-with-reply-received::weft",
                            G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         kMessageHandler, nullptr);
  auto add_script = [this](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);
  };
  add_script(page_script(invoke_key));
  for (const auto& script : settings.initialization_scripts) add_script(script);

  // WebKit's own settings: its pop-up blocker stays on, so window.open without a
  // user gesture opens nothing and never reaches the new-window filter.
  auto web_settings = Ref<WebKitSettings>::adopt(webkit_settings_new());
  view_ = Ref<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(), "user-content-manager",
      content_.get(), "settings", web_settings.get(), nullptr)));
  g_object_set_data(G_OBJECT(view_.get()), kWindowKey, this);
  webview_background_color_ = settings.webview_background_color;
  if (settings.webview_background_color) {
    const GdkRGBA color = rgba(*settings.webview_background_color);
    webkit_web_view_set_background_color(view_.get(), &color);
  }
  if (settings.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()),
                                static_cast<int>(settings.min_inner_size->width),
                                static_cast<int>(settings.min_inner_size->height));
  }
  // weft reports no file drops, whatever settings.drag_drop_handler says: a
  // dropped file reaches the page, or becomes a file: navigation that the
  // navigation filter judges.

  window_ = Ref<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = window_.get();
  gtk_window_set_title(window, settings.title.c_str());
  if (settings.icon) set_icon(window, *settings.icon);
  gtk_window_set_default_size(window, static_cast<int>(settings.inner_size.width),
                              static_cast<int>(settings.inner_size.height));
  gtk_window_set_decorated(window, settings.decorations ? TRUE : FALSE);
  if (settings.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (settings.theme == Theme::Dark) backend_.use_dark_theme();
  background_color_ = settings.background_color;
  if (settings.background_color) {
    connections_.emplace_back(window, "realize", G_CALLBACK(on_realize), this);
    const Rgba& color = *settings.background_color;
    const std::string css = "* { background-color: rgba(" + std::to_string(color.r) + "," +
                            std::to_string(color.g) + "," + std::to_string(color.b) + "," +
                            alpha_text(color.a) + "); background-image: none; }";
    background_ = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(background_.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(background_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_.get()));
  if (!settings.decorations) resize_border_.emplace(window, GTK_WIDGET(view_.get()));

  connections_.emplace_back(window, "delete-event", G_CALLBACK(on_delete), this);
  connections_.emplace_back(window, "destroy", G_CALLBACK(on_destroy), this);
  connections_.emplace_back(window, "configure-event", G_CALLBACK(on_configure), this);
  connections_.emplace_back(window, "map", G_CALLBACK(on_map_changed), this);
  connections_.emplace_back(window, "unmap", G_CALLBACK(on_map_changed), this);
  connections_.emplace_back(window, "property-notify-event", G_CALLBACK(on_property), this);
  connections_.emplace_back(window, "focus-in-event", G_CALLBACK(on_focus_in), this);
  connections_.emplace_back(window, "focus-out-event", G_CALLBACK(on_focus_out), this);
  WebKitWebView* view = view_.get();
  connections_.emplace_back(view, "button-press-event", G_CALLBACK(on_button_press), this);
  connections_.emplace_back(view, "button-release-event", G_CALLBACK(on_button_release), this);
  for (const char* input : {"button-press-event", "key-press-event", "touch-event"}) {
    connections_.emplace_back(view, input, G_CALLBACK(on_user_input), this);
  }
  connections_.emplace_back(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  connections_.emplace_back(view, "create", G_CALLBACK(on_create), this);
  connections_.emplace_back(view, "load-changed", G_CALLBACK(on_load_changed), this);
  connections_.emplace_back(view, "load-failed", G_CALLBACK(on_load_failed), this);
  connections_.emplace_back(view, "notify::uri", G_CALLBACK(on_uri_changed), this);

  gtk_widget_show(GTK_WIDGET(view));
  first_show_ = g_idle_add_full(G_PRIORITY_HIGH, on_first_show, this, nullptr);
  webkit_web_view_load_uri(view, settings.first_url.c_str());
}

void WebWindow::on_realize(GtkWidget* widget, gpointer self) {
  // The X server fills a newly mapped window with its background before the
  // first frame is drawn; GTK leaves that background empty, which shows whatever
  // was beneath until the page paints.
  const auto* window = static_cast<WebWindow*>(self);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!window->background_color_ || gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) {
    return;
  }
  GdkVisual* visual = gdk_window_get_visual(gdk_window);
  const Rgba& color = *window->background_color_;
  unsigned long pixel = 0;
  const auto channel = [&](std::uint8_t value,
                           void (*details)(GdkVisual*, guint32*, gint*, gint*)) {
    guint32 mask = 0;
    gint shift = 0;
    gint precision = 0;
    details(visual, &mask, &shift, &precision);
    if (precision <= 0 || precision > 8) return;
    pixel |= (static_cast<unsigned long>(value >> (8 - precision)) << shift) & mask;
  };
  channel(color.r, gdk_visual_get_red_pixel_details);
  channel(color.g, gdk_visual_get_green_pixel_details);
  channel(color.b, gdk_visual_get_blue_pixel_details);
  XSetWindowBackground(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), pixel);
}

gboolean WebWindow::on_first_show(gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->first_show_ = 0;
  gtk_widget_show(GTK_WIDGET(window->window_.get()));
  return G_SOURCE_REMOVE;
}

WebWindow::~WebWindow() {
  if (first_show_ != 0) g_source_remove(first_show_);
  connections_.clear();
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), kMessageHandler);
  g_object_set_data(G_OBJECT(view_.get()), kWindowKey, nullptr);
  if (!gone_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

WebWindow* WebWindow::of(WebKitWebView* view) {
  return static_cast<WebWindow*>(g_object_get_data(G_OBJECT(view), kWindowKey));
}

void WebWindow::minimize() {
  gtk_window_iconify(window_.get());
}
void WebWindow::unminimize() {
  gtk_window_deiconify(window_.get());
}
void WebWindow::maximize() {
  gtk_window_maximize(window_.get());
}
void WebWindow::unmaximize() {
  gtk_window_unmaximize(window_.get());
}
void WebWindow::show() {
  cancel_first_show();
  gtk_widget_show(GTK_WIDGET(window_.get()));
}

void WebWindow::hide() {
  cancel_first_show();
  gtk_widget_hide(GTK_WIDGET(window_.get()));
}

void WebWindow::cancel_first_show() {
  if (first_show_ != 0) g_source_remove(std::exchange(first_show_, 0));
}

void WebWindow::focus() {
  // Presenting a window also shows it; focus must not bring back one that was
  // hidden (a window in its graceful close stays hidden until it goes).
  if (first_show_ == 0 && !gtk_widget_get_visible(GTK_WIDGET(window_.get()))) return;
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // Window managers that prevent focus stealing want a real timestamp.
  GdkWindow* platform = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (platform != nullptr && GDK_IS_X11_WINDOW(platform)) {
    time = gdk_x11_get_server_time(platform);
  }
#endif
  cancel_first_show();
  gtk_window_present_with_time(window_.get(), time);
}

void WebWindow::destroy() {
  gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

void WebWindow::start_dragging() {
  if (!primary_held_) return;
  primary_held_ = false;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view_.get())));
  GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  if (pointer == nullptr) return;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_.get(), GDK_BUTTON_PRIMARY, x, y, primary_pressed_at_);
}

WindowState WebWindow::state() const {
  GtkWindow* window = window_.get();
  WindowState state;
  GdkWindow* platform = gtk_widget_get_window(GTK_WIDGET(window));
  const GdkWindowState flags =
      platform == nullptr ? GdkWindowState(0) : gdk_window_get_state(platform);
  state.maximized = gtk_window_is_maximized(window) != FALSE;
  state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.visible = first_show_ != 0 || gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
    gtk_window_get_position(window, &state.x, &state.y);
  } else {
    if (!mapped_position_) {
      // Mapped, and no configure event yet: asked once.
      std::pair<int, int> position;
      gtk_window_get_position(window, &position.first, &position.second);
      mapped_position_ = position;
    }
    std::tie(state.x, state.y) = *mapped_position_;
  }
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  state.inner_size = Size{static_cast<double>(width), static_cast<double>(height)};
  return state;
}

void WebWindow::set_geometry(std::optional<std::pair<int, int>> position,
                             std::optional<Size> size) {
  if (size) {
    gtk_window_resize(window_.get(), static_cast<int>(size->width), static_cast<int>(size->height));
  }
  if (position) gtk_window_move(window_.get(), position->first, position->second);
}

std::string WebWindow::url() const {
  return committed_url_;
}

void WebWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // FALSE lets GTK destroy the window; TRUE keeps it.
  return window->host_.close_requested(window->label_) ? FALSE : TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->gone_ = true;
  // The backend deletes the window object: nothing of it is used after this.
  window->backend_.window_destroyed(window->label_);
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  std::pair<int, int> position;
  // GtkWindow takes in the new size only after this handler (and stops the
  // signal there): the event has it.
  const std::pair<int, int> size{event->configure.width, event->configure.height};
  gtk_window_get_position(window->window_.get(), &position.first, &position.second);
  if (gtk_widget_get_mapped(GTK_WIDGET(window->window_.get()))) {
    window->mapped_position_ = position;
  }
  const std::string label = window->label_;
  BackendHost& host = window->host_;
  const bool moved = position != window->last_position_;
  const bool resized = size != window->last_size_;
  window->last_position_ = position;
  window->last_size_ = size;
  if (moved) host.window_event(label, Moved{position.first, position.second});
  if (resized) host.window_event(label, Resized{size.first, size.second});
  return FALSE;
}

void WebWindow::on_map_changed(GtkWidget*, gpointer self) {
  static_cast<WebWindow*>(self)->mapped_position_.reset();
}

gboolean WebWindow::on_property(GtkWidget*, GdkEventProperty* event, gpointer self) {
  if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) {
    static_cast<WebWindow*>(self)->mapped_position_.reset();
  }
  return FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->host_.window_event(window->label_, Focused{true});
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->host_.window_event(window->label_, Focused{false});
  return FALSE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    window->primary_held_ = true;
    window->primary_pressed_at_ = event->time;
  }
  return FALSE;
}

gboolean WebWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<WebWindow*>(self)->primary_held_ = false;
  return FALSE;
}

gboolean WebWindow::on_user_input(GtkWidget*, GdkEvent* event, gpointer self) {
  // Events another program sent to the window (XSendEvent) are marked so and
  // are not the user's. Like a browser, a modifier or Escape on its own gives
  // the page nothing to act on.
  if (event->any.send_event) return FALSE;
  const bool activates = event->type == GDK_BUTTON_PRESS || event->type == GDK_TOUCH_BEGIN ||
                         (event->type == GDK_KEY_PRESS && !event->key.is_modifier &&
                          event->key.keyval != GDK_KEY_Escape);
  if (activates) static_cast<WebWindow*>(self)->activation_.input(monotonic_now());
  return FALSE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const bool new_window_click =
          webkit_navigation_action_get_navigation_type(action) ==
              WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
          (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
      if (webkit_navigation_action_is_user_gesture(action) && uri != nullptr) {
        window->gesture_url_ = uri;
      }
      if (new_window_click) {
        webkit_policy_decision_ignore(decision);
        window->report_new_window(uri);
        return TRUE;
      }
      if (uri != nullptr && std::string_view(uri) == kSrcdoc) {
        window->judge_srcdoc(decision);
        return TRUE;
      }
      // Read once: a page can hand over addresses megabytes long as fast as it likes.
      const std::optional<url::Url> target = parse(uri);
      if (target && (sends_a_request(target->scheme()) || window->ask_navigation(*target))) {
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      window->report_new_window(
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      window->main_response_url_ = uri == nullptr ? "" : uri;
      if (uri == nullptr || !judged_before_sending(uri) || window->approved_url_ == uri) {
        return FALSE;
      }
      // Judged by nobody before it was sent: its web process runs without the
      // guard's extension. The filter decides now, when the request has gone.
      if (window->judge_request(uri, false)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  static_cast<WebWindow*>(self)->report_new_window(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  // No web view: the page's request for a window ends here.
  return nullptr;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // Navigations judged before their request report their start then.
      if (uri == nullptr || !judged_before_sending(uri)) {
        window->report_page_load(PageLoadEvent::Started, uri);
      }
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (uri != nullptr) window->committed_url_ = uri;
      break;
    case WEBKIT_LOAD_FINISHED:
      if (window->refused_load_) {
        window->refused_load_ = false;
      } else {
        window->report_page_load(PageLoadEvent::Finished, uri);
      }
      break;
  }
}

gboolean WebWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* uri,
                                   GError* error, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (uri == nullptr) return FALSE;
  if (window->refused_url_ == uri || std::string_view(uri) == kRefusedUri) {
    // A refused navigation leaves the page as it was: no error page, and no
    // finished load to report.
    window->refused_load_ = true;
    return TRUE;
  }
  if (!is_failure(error)) return FALSE;
  window->report_page_load(PageLoadEvent::Failed, uri, error->message);
  // In the failed page's place, under its address, as WebKit would show it.
  const std::string page = error_page(error->message, window->webview_background_color_);
  webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
  return TRUE;
}

void WebWindow::on_uri_changed(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // The web view's address also changes when a navigation merely starts; only a
  // same-origin change (history.pushState, a fragment, a failed load falling
  // back) can be the document's own. Other origins come in at their commit.
  auto now = parse(webkit_web_view_get_uri(window->view_.get()));
  auto committed = parse(window->committed_url_.c_str());
  if (now && committed && url::same_origin(*now, *committed)) window->committed_url_ = now->href();
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // Only text can be a request; anything else is no message of the page script
  // and goes unanswered.
  if (!jsc_value_is_string(message)) return TRUE;
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  auto pending = std::make_shared<PendingReply>(window->backend_.weak_from_this(), reply,
                                                jsc_value_get_context(message));
  window->host_.ipc_message(window->label_, std::string_view(data == nullptr ? "" : data, size),
                            [pending](std::string answer) { pending->answer(answer); });
  g_bytes_unref(bytes);
  return TRUE;
}

void WebWindow::report_new_window(const char* uri) {
  // window.open() without an address asks for a blank window.
  auto requested = parse(uri == nullptr || *uri == '\0' ? "about:blank" : uri);
  if (requested) host_.new_window(label_, *requested);
}

bool WebWindow::judge_request(std::string_view uri, bool redirect) {
  const std::string text(uri);
  const std::optional<url::Url> target = parse(text.c_str());
  // The rest met the filter at their navigation action already.
  if (!target || !sends_a_request(target->scheme())) return true;
  if (!ask_navigation(*target)) {
    refused_url_ = text;
    return false;
  }
  approved_url_ = text;
  refused_url_.clear();
  if (!redirect) report_page_load(PageLoadEvent::Started, text.c_str());
  return true;
}

bool WebWindow::may_download(std::string_view uri) {
  if (uri == main_response_url_) return true;
  if (!gesture_url_.empty() && uri == gesture_url_) {
    // WebKit marks the navigations a click started, but doesn't tell when that
    // click was or whether something used it already.
    gesture_url_.clear();
    return activation_.take_download(monotonic_now());
  }
  auto address = parse(std::string(uri).c_str());
  auto page = parse(committed_url_.c_str());
  if (!address || !page || address->scheme() != "blob") return false;
  // A blob: address carries the origin of the document that made it.
  return url::same_origin(*address, *page);
}

bool WebWindow::take_user_activation() {
  return activation_.take_action(monotonic_now());
}

bool WebWindow::ask_navigation(const url::Url& target) {
  return host_.navigation(label_, target);
}

void WebWindow::judge_srcdoc(WebKitPolicyDecision* decision) {
  // The decision waits for the web process's answer.
  webkit_web_view_send_message_to_page(view_.get(),
                                       webkit_user_message_new(kSrcdocQuestion, nullptr), nullptr,
                                       on_srcdoc_answer, g_object_ref(decision));
}

void WebWindow::on_srcdoc_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto decision = Ref<WebKitPolicyDecision>::adopt(WEBKIT_POLICY_DECISION(data));
  auto* view = WEBKIT_WEB_VIEW(source);
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(view, result, nullptr);
  bool in_frame = false;
  if (reply != nullptr) {
    GVariant* answer = webkit_user_message_get_parameters(reply);
    in_frame = answer != nullptr && g_variant_is_of_type(answer, G_VARIANT_TYPE_BOOLEAN) &&
               g_variant_get_boolean(answer);
    g_object_unref(reply);
  }
  // A page that holds no srcdoc frame can only mean its main frame.
  WebWindow* window = of(view);
  const std::optional<url::Url> srcdoc = parse(kSrcdoc.data());
  if (window != nullptr && (in_frame || (srcdoc && window->ask_navigation(*srcdoc)))) {
    webkit_policy_decision_use(decision.get());
  } else {
    webkit_policy_decision_ignore(decision.get());
  }
}

void WebWindow::report_page_load(PageLoadEvent event, const char* uri, std::string error) {
  if (auto loaded = parse(uri)) {
    host_.page_load(label_, PageLoad{event, std::move(*loaded), std::move(error)});
  }
}

}  // namespace weft::gtk
