// The navigation guard's web-process half, loaded by WebKitGTK into every web
// process of the default context.
//
// WebKitGTK's UI process hears of a navigation before its request but can't
// tell the main frame's from an iframe's; the web process sees every request
// just before it is sent (WebKitWebPage::send-request, once per redirect hop)
// and can tell a main-frame document's request from everything else. So each
// main-frame request asks the UI process, over a private peer-to-peer D-Bus
// connection, whether it may go, and waits for the answer; a refused request
// is dropped before anything is sent. Iframes and the page's own requests
// (fetch, XHR, images) are not asked about and go as usual.
//
// The verdict is the UI process's: this side only asks and applies it. Without
// a connection, or when the UI process doesn't answer in time, main-frame
// requests are refused.
//
// about:srcdoc sends no request from the main frame, and the UI process hears
// of it as of an iframe's srcdoc document. It asks this side whether any frame
// of the page holds an element with a srcdoc attribute: if none does, the
// navigation can only be the main frame's and meets the filter. Not exact: a
// page that holds a srcdoc frame can also load about:srcdoc in its main frame
// unjudged (an empty document; nothing is sent).
#include <gio/gio.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char* kObjectPath = "/dev/weft/Guard";
constexpr const char* kInterface = "dev.weft.Guard";
// Known to the UI process's web view (web_window.cpp).
constexpr const char* kRefusedUri = "weft-refused:navigation";
// Long past any answer of a UI thread at work; short of a hung page's patience.
constexpr int kAnswerTimeoutMs = 10'000;

// Known to the UI process's web view (web_window.cpp).
constexpr const char* kSrcdocQuestion = "weft-srcdoc-frames";
// Looked up in a world of its own, so that no page script can answer instead.
constexpr const char* kHasSrcdocFrame =
    "document.querySelector('iframe[srcdoc], frame[srcdoc]') !== null";

struct Guard {
  GDBusConnection* bus = nullptr;  // lives as long as the web process
  std::string token;
  WebKitScriptWorld* world = nullptr;
  std::map<WebKitFrame*, guint64> frames;  // every frame with a document, and its page
};

// A top-level navigation's request carries Sec-Fetch-Dest "document", a header
// no page can set. Where WebKit sends no fetch metadata (plain http to a host
// that isn't potentially trustworthy), the main frame's provisional address is
// the request's own; for a redirect hop it is still the previous hop's.
bool is_main_frame_navigation(WebKitWebPage* page, WebKitURIRequest* request,
                              WebKitURIResponse* redirected) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination =
      headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  if (destination != nullptr) return std::strcmp(destination, "document") == 0;
  const char* page_uri = webkit_web_page_get_uri(page);
  const char* own = redirected != nullptr ? webkit_uri_response_get_uri(redirected)
                                          : webkit_uri_request_get_uri(request);
  return page_uri != nullptr && own != nullptr && std::strcmp(page_uri, own) == 0;
}

bool allowed(const Guard& guard, WebKitWebPage* page, const char* uri, bool redirect) {
  if (guard.bus == nullptr || uri == nullptr) return false;
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      guard.bus, nullptr, kObjectPath, kInterface, "Navigate",
      g_variant_new("(stsb)", guard.token.c_str(), webkit_web_page_get_id(page), uri, redirect),
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, nullptr, &error);
  if (answer == nullptr) {
    g_printerr("weft: no answer for a navigation, refused: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  gboolean verdict = FALSE;
  g_variant_get(answer, "(b)", &verdict);
  g_variant_unref(answer);
  return verdict != FALSE;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected, gpointer data) {
  if (!is_main_frame_navigation(page, request, redirected)) return FALSE;
  const auto& guard = *static_cast<const Guard*>(data);
  if (!allowed(guard, page, webkit_uri_request_get_uri(request), redirected != nullptr)) {
    // A dropped request would load about:blank in its place; an address of no
    // scheme that anything serves fails at once, sends nothing, and the UI
    // process keeps the page as it was.
    webkit_uri_request_set_uri(request, kRefusedUri);
  }
  return FALSE;
}

void forget_frame(gpointer data, GObject* frame) {
  static_cast<Guard*>(data)->frames.erase(reinterpret_cast<WebKitFrame*>(frame));
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  if (guard->frames.emplace(frame, webkit_web_page_get_id(page)).second) {
    g_object_weak_ref(G_OBJECT(frame), forget_frame, guard);
  }
}

bool has_srcdoc_frame(const Guard& guard, WebKitWebPage* page) {
  for (const auto& [frame, owner] : guard.frames) {
    if (owner != webkit_web_page_get_id(page)) continue;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, guard.world);
    if (context == nullptr) continue;
    JSCValue* found = jsc_context_evaluate(context, kHasSrcdocFrame, -1);
    const bool yes = found != nullptr && jsc_value_to_boolean(found);
    if (found != nullptr) g_object_unref(found);
    g_object_unref(context);
    if (yes) return true;
  }
  return false;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kSrcdocQuestion) != 0) return FALSE;
  const bool answer = has_srcdoc_frame(*static_cast<const Guard*>(data), page);
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kSrcdocQuestion, g_variant_new_boolean(answer)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer guard) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), guard);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), guard);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  // One per web process, for as long as it runs.
  auto* guard = new Guard;
  auto* data = const_cast<GVariant*>(user_data);
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) {
    const char* address = nullptr;
    const char* token = nullptr;
    g_variant_get(data, "(&s&s)", &address, &token);
    guard->token = token;
    GError* error = nullptr;
    guard->bus = g_dbus_connection_new_for_address_sync(
        address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, &error);
    if (guard->bus == nullptr) {
      g_printerr("weft: no navigation guard, main-frame navigations are refused: %s\n",
                 error->message);
      g_error_free(error);
    }
  }
  guard->world = webkit_script_world_new();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), guard);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), guard);
}
