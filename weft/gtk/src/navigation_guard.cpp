/*
 * Runs a private D-Bus server that a web extension in each web process calls about navigations, so
 * that the Judge given to start decides them in this process. start finds the extension folder,
 * makes a random token, and listens in the user's runtime folder, admitting only EXTERNAL
 * authentication from the same user. It hands the server's address and the token to the extension
 * as its initialization data. Each new connection gets the Guard object registered and stays in
 * peers_ until it closes, and a Navigate call is answered with the Judge's verdict only when it
 * carries the token.
 */
#include "navigation_guard.hpp"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/hex.hpp"

namespace weft::gtk {

namespace {

constexpr const char* kObjectPath = "/dev/weft/Guard";
// One method, Navigate(token, page, uri, redirect) returning allowed; the argument types must
// match the "(&st&sb)" unpacking in on_method_call.
constexpr const char* kIntrospection =
    "<node><interface name='dev.weft.Guard'><method name='Navigate'>"
    "<arg type='s' name='token' direction='in'/><arg type='t' name='page' direction='in'/>"
    "<arg type='s' name='uri' direction='in'/><arg type='b' name='redirect' direction='in'/>"
    "<arg type='b' name='allowed' direction='out'/></method></interface></node>";

// Only we (or root, for an installed copy) may be able to write where WebKit
// loads libraries from: it loads every one in the folder into every page.
bool ours(const std::filesystem::path& path, bool folder) {
  struct stat info {};
  // lstat does not follow links, so a symlink counts as neither folder nor file and is refused.
  if (lstat(path.c_str(), &info) != 0) return false;
  const bool kind = folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
  const bool owner = info.st_uid == getuid() || info.st_uid == 0;
  return kind && owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder of the extension: next to the executable in a build folder, or
// where an install puts it relative to the installed executable.
std::optional<std::filesystem::path> extension_folder() {
  std::error_code error;
  // A failure here, as when /proc is not mounted, leaves the process without a guard.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  for (const char* relative : {WEFT_GTK_GUARD_BUILD_DIR, WEFT_GTK_GUARD_INSTALL_DIR}) {
    // The build folder is tried first; lexically_normal folds any ".." in the relative folders
    // into a plain path.
    const auto folder = (program.parent_path() / relative).lexically_normal();
    if (ours(folder, true) && ours(folder / WEFT_GTK_GUARD_MODULE, false)) return folder;
  }
  return std::nullopt;
}

std::optional<std::string> secret() {
  std::array<unsigned char, 16> bytes{};
  // Flags 0 make getrandom wait for an initialized pool; a short read counts as failure rather
  // than a weaker token.
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return std::nullopt;
  }
  std::string text;
  base::append_hex(text, bytes);
  return text;
}

// EXTERNAL authenticates with the socket's peer credentials, which gives authorize_peer a user to
// check.
gboolean allow_mechanism(GDBusAuthObserver*, const char* mechanism, gpointer) {
  return g_strcmp0(mechanism, "EXTERNAL") == 0;
}

gboolean authorize_peer(GDBusAuthObserver*, GIOStream*, GCredentials* credentials, gpointer) {
  if (credentials == nullptr) return FALSE;
  GError* error = nullptr;
  const uid_t user = g_credentials_get_unix_user(credentials, &error);
  if (error != nullptr) {
    g_error_free(error);
    return FALSE;
  }
  // Peers whose credentials carry no Unix user are refused along with those of other users.
  return user == getuid();
}

}  // namespace

std::unique_ptr<NavigationGuard> NavigationGuard::start(Judge judge) {
  auto folder = extension_folder();
  auto token = secret();
  if (!folder || !token) {
    std::fprintf(stderr,
                 "weft: navigation guard not found; main-frame navigations are judged at their "
                 "response\n");
    return nullptr;
  }
  std::unique_ptr<NavigationGuard> guard(new NavigationGuard(std::move(judge), *token));
  auto observer = Ref<GDBusAuthObserver>::adopt(g_dbus_auth_observer_new());
  guard->connections_.emplace_back(observer.get(), "allow-mechanism", G_CALLBACK(allow_mechanism),
                                   nullptr);
  guard->connections_.emplace_back(observer.get(), "authorize-authenticated-peer",
                                   G_CALLBACK(authorize_peer), nullptr);
  gchar* guid = g_dbus_generate_guid();
  // "unix:dir=" lets GIO pick a fresh socket name inside the runtime folder.
  gchar* address = g_strdup_printf("unix:dir=%s", g_get_user_runtime_dir());
  GError* error = nullptr;
  guard->server_ = Ref<GDBusServer>::adopt(g_dbus_server_new_sync(
      address, G_DBUS_SERVER_FLAGS_NONE, guid, observer.get(), nullptr, &error));
  g_free(address);
  g_free(guid);
  if (!guard->server_) {
    // The server is null only when `error` was set, so the message is there to print.
    std::fprintf(stderr, "weft: navigation guard can't listen: %s\n", error->message);
    g_error_free(error);
    return nullptr;
  }
  // guard.get() stays valid as the handler's data because the object behind the unique_ptr never
  // moves.
  guard->connections_.emplace_back(guard->server_.get(), "new-connection",
                                   G_CALLBACK(on_new_connection), guard.get());
  g_dbus_server_start(guard->server_.get());

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  // The extension receives a tuple of two strings, the server's client address and the token.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(ss)", g_dbus_server_get_client_address(guard->server_.get()),
                             guard->token_.c_str()));
  return guard;
}

NavigationGuard::NavigationGuard(Judge judge, std::string token)
    : judge_(std::move(judge)), token_(std::move(token)) {}

NavigationGuard::~NavigationGuard() {
  // Handlers go first so that no new connection arrives during teardown; each peer's "closed"
  // handler is removed before its connection is closed, so on_closed can't edit peers_ while this
  // loop walks it.
  connections_.clear();
  for (auto& peer : peers_) {
    g_signal_handlers_disconnect_by_data(peer.connection.get(), this);
    g_dbus_connection_unregister_object(peer.connection.get(), peer.object);
    g_dbus_connection_close(peer.connection.get(), nullptr, nullptr, nullptr);
  }
  if (server_) g_dbus_server_stop(server_.get());
}

gboolean NavigationGuard::on_new_connection(GDBusServer*, GDBusConnection* connection,
                                            gpointer self) {
  auto* guard = static_cast<NavigationGuard*>(self);
  // Static because GDBus keeps a pointer to the vtable for as long as the object stays registered.
  static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // The registration holds its own reference to the interface info, so the node can be released
  // right after.
  const guint id = g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[0],
                                                     &vtable, guard, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  // Returning FALSE leaves the connection unclaimed.
  if (id == 0) return FALSE;
  // retain adds a reference, keeping the connection alive after the signal handler returns.
  guard->peers_.push_back(Peer{Ref<GDBusConnection>::retain(connection), id});
  g_signal_connect(connection, "closed", G_CALLBACK(on_closed), guard);
  return TRUE;
}

void NavigationGuard::on_closed(GDBusConnection* connection, gboolean, GError*, gpointer self) {
  // The web process has ended.
  auto* guard = static_cast<NavigationGuard*>(self);
  // Only the peer of the closed connection is removed; its object is unregistered and its handlers
  // dropped.
  std::erase_if(guard->peers_, [&](Peer& peer) {
    if (peer.connection.get() != connection) return false;
    g_signal_handlers_disconnect_by_data(connection, guard);
    g_dbus_connection_unregister_object(connection, peer.object);
    return true;
  });
}

void NavigationGuard::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                     const char* method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation, gpointer self) {
  auto* guard = static_cast<NavigationGuard*>(self);
  const char* token = nullptr;
  guint64 page = 0;
  const char* uri = nullptr;
  gboolean redirect = FALSE;
  // Any other method name gets UNKNOWN_METHOD.
  if (g_strcmp0(method, "Navigate") != 0) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
    return;
  }
  // "&s" borrows the strings from `parameters`, valid for the length of this call.
  g_variant_get(parameters, "(&st&sb)", &token, &page, &uri, &redirect);
  // A call without the token handed to the extension is refused before the Judge runs.
  if (guard->token_ != token) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_ACCESS_DENIED, "not a guard");
    return;
  }
  const bool allowed = guard->judge_(page, uri, redirect != FALSE);
  // The reply carries a single boolean; the floating variant is consumed by the invocation.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", allowed));
}

}  // namespace weft::gtk
