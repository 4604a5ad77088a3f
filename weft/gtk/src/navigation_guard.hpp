// The navigation guard's UI-process half: the private server that the web
// processes' guard extension (weft/gtk/guard) asks before each main-frame
// request is sent.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gobject.hpp"

namespace weft::gtk {

class NavigationGuard {
 public:
  /// Whether the main frame of the web page `page_id` (webkit_web_view_get_page_id)
  /// may send its request for `uri`; `redirect` for a hop after the first.
  /// Called on the UI thread.
  using Judge = std::function<bool(std::uint64_t page_id, std::string_view uri, bool redirect)>;

  /// Listens on a fresh socket in the user's runtime folder, for peers of this
  /// user that know a secret of its own, and points the default web context at
  /// the extension with the socket's address and the secret. Call on the UI
  /// thread before the first web view exists. Nothing when the extension isn't
  /// found (see extension_folder): web processes then run without it.
  static std::unique_ptr<NavigationGuard> start(Judge judge);
  ~NavigationGuard();
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

 private:
  NavigationGuard(Judge judge, std::string token);
  struct Peer {
    Ref<GDBusConnection> connection;
    guint object = 0;  // the registration of the guard's object on it
  };
  static gboolean on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer self);
  static void on_closed(GDBusConnection* connection, gboolean, GError*, gpointer self);
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

  Judge judge_;
  std::string token_;
  Ref<GDBusServer> server_;
  std::vector<Peer> peers_;  // one per web process
  std::vector<Connection> connections_;
};

}  // namespace weft::gtk
