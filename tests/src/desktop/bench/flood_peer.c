/* The floor for the flood benchmark: the thinnest WebKitGTK program that shows a
 * page of the test Site the way the app does. One black window, one web view, a
 * `window.halvorineApp.updates.ready()` that is a script message answered at once
 * on the UI thread, and a navigation policy that refuses every address that isn't
 * http. Nothing is logged, opened or parsed: whatever the app takes beyond this
 * program's time under the same flood is the app's own.
 *
 * Usage: desktop_flood_peer URL */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kBridge[] =
    "window.halvorineApp = Object.freeze({updates: Object.freeze({"
    "  ready: () => window.webkit.messageHandlers.peer.postMessage(null)})});";

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)message;
  (void)data;
  JSCContext* context = jsc_context_new();
  JSCValue* answer = jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_object_unref(context);
  return TRUE;
}

static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
  (void)view;
  (void)data;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && g_str_has_prefix(uri, "http://")) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL));
  g_signal_connect(content, "script-message-with-reply-received::peer", G_CALLBACK(on_message),
                   NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "peer", NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  const GdkRGBA black = {0, 0, 0, 1};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &black);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
