// Access control: permission manifests, capabilities that grant permissions to
// pages, and the authority that admits or refuses each page request.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "url/url.hpp"

namespace weft {

/// One permission: the commands it allows and those it denies.
struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

/// The permissions of one component, under a key such as "core:window" or the
/// application's own "__app-acl__".
struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // by identifier
};

using Manifests = std::map<std::string, Manifest>;  // by key

/// The framework's own manifest "core:window": "allow-start-dragging",
/// "allow-internal-toggle-maximize" and their "deny-" counterparts, for the drag
/// region's two commands (backend.hpp).
Manifests core_manifests();

/// A set of permissions granted to pages that match it.
///
/// Permission identifiers are "key:identifier" (e.g.
/// "core:window:allow-start-dragging"; the key is everything before the last ":")
/// or a bare identifier, which names the application's manifest "__app-acl__". An
/// identifier that names a manifest's default set stands for its members.
struct Capability {
  std::string identifier;
  std::string description;
  /// Also covers the app's own pages, those of the asset origin
  /// "weft://localhost" (is_asset_origin).
  bool local = true;
  /// URL patterns of remote pages, e.g. "https://example.com/*", matched against
  /// the page's whole serialized address without its user name and password,
  /// which are no part of its origin ("*" matches any run of characters).
  std::vector<std::string> remote_urls;
  /// Window-label patterns ("*" for all).
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

/// Decides whether a page may call a command. Thread-safe.
class Authority {
 public:
  /// The framework's own manifests (core_manifests()) are always included; a
  /// manifest given under one of their keys takes its place.
  explicit Authority(Manifests manifests);

  /// Resolves each permission against the manifests and adds the capability.
  /// Fails with "Permission {} not found", adding nothing, when a permission does
  /// not resolve.
  base::Result<void> add_capability(Capability capability);

  /// True when some capability that matches the page's current address and window
  /// label allows `command` and none denies it.
  bool allows(std::string_view command, const url::Url& page, std::string_view window_label) const;

  const Manifests& manifests() const { return manifests_; }

 private:
  struct Resolved {
    Capability capability;
    std::vector<const Permission*> permissions;
  };
  Manifests manifests_;
  mutable std::mutex mutex_;
  std::vector<Resolved> capabilities_;
};

}  // namespace weft
