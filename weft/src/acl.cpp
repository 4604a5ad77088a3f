#include "weft/acl.hpp"

#include "weft/backend.hpp"
#include "weft/window.hpp"

namespace weft {

namespace {

constexpr std::string_view kAppManifest = "__app-acl__";

// "*" matches any run of characters, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The address that remote URL patterns are matched against, as the page's
// origin goes, which is what the navigation filter and the page itself
// (location.origin) go by. The user name and password that may stand before its
// host are no part of it, so "https://user:pw@site.example/" is a page of
// "https://site.example/*". A page a script made (`blob:`) belongs to the origin
// of the http(s) address inside it, so "blob:https://site.example/{id}" is one
// too.
std::string matched_address(const url::Url& page) {
  if (page.scheme() == "blob") {
    const auto inner = url::Url::parse(page.path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return matched_address(*inner);
    }
    return page.href();
  }
  const std::string& text = page.href();
  if (page.username().empty() && page.password().empty()) return text;
  // The serializer writes "scheme://user:password@host" and percent-encodes "@"
  // inside user information, so the first "@" after "//" ends it.
  const std::size_t begin = page.scheme().size() + 3;
  const std::size_t end = text.find('@', begin);
  return text.substr(0, begin) + text.substr(end + 1);
}

Permission make_permission(std::string identifier, std::vector<std::string> allow,
                           std::vector<std::string> deny) {
  return Permission{std::move(identifier), std::move(allow), std::move(deny)};
}

}  // namespace

Manifests core_manifests() {
  const std::string drag(kStartDraggingCommand);
  const std::string toggle(kToggleMaximizeCommand);
  Manifest window;
  for (auto permission : {
           make_permission("allow-start-dragging", {drag}, {}),
           make_permission("deny-start-dragging", {}, {drag}),
           make_permission("allow-internal-toggle-maximize", {toggle}, {}),
           make_permission("deny-internal-toggle-maximize", {}, {toggle}),
       }) {
    window.permissions.emplace(permission.identifier, permission);
  }
  return Manifests{{"core:window", std::move(window)}};
}

Authority::Authority(Manifests manifests) : manifests_(std::move(manifests)) {
  // The framework's own permissions always resolve; an app manifest under one
  // of their keys takes their place.
  for (auto& [key, manifest] : core_manifests()) manifests_.emplace(key, std::move(manifest));
}

base::Result<void> Authority::add_capability(Capability capability) {
  Resolved resolved;
  for (const auto& reference : capability.permissions) {
    // The key may itself hold ":" ("core:window"): the identifier is the last part.
    const auto split = reference.rfind(':');
    const std::string key =
        split == std::string::npos ? std::string(kAppManifest) : reference.substr(0, split);
    const std::string identifier =
        split == std::string::npos ? reference : reference.substr(split + 1);
    const auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) {
      return base::unexpected("Permission " + reference + " not found");
    }
    if (auto found = manifest->second.permissions.find(identifier);
        found != manifest->second.permissions.end()) {
      resolved.permissions.push_back(&found->second);
      continue;
    }
    const auto& set = manifest->second.default_set;
    if (!set || set->identifier != identifier) {
      return base::unexpected("Permission " + reference + " not found");
    }
    for (const auto& member : set->permissions) {
      auto found = manifest->second.permissions.find(member);
      if (found == manifest->second.permissions.end()) {
        return base::unexpected("Permission " + key + ":" + member + " not found");
      }
      resolved.permissions.push_back(&found->second);
    }
  }
  resolved.capability = std::move(capability);
  std::lock_guard lock(mutex_);
  capabilities_.push_back(std::move(resolved));
  return {};
}

bool Authority::allows(std::string_view command, const url::Url& page,
                       std::string_view window_label) const {
  const bool local = is_asset_origin(page);
  const std::string address = matched_address(page);
  bool allowed = false;
  std::lock_guard lock(mutex_);
  for (const auto& resolved : capabilities_) {
    const auto& capability = resolved.capability;
    bool window_matches = false;
    for (const auto& pattern : capability.windows) {
      window_matches = window_matches || glob_match(pattern, window_label);
    }
    bool page_matches = capability.local && local;
    for (const auto& pattern : capability.remote_urls) {
      page_matches = page_matches || glob_match(pattern, address);
    }
    if (!window_matches || !page_matches) continue;
    for (const Permission* permission : resolved.permissions) {
      for (const auto& denied : permission->commands_deny) {
        if (denied == command) return false;
      }
      for (const auto& granted : permission->commands_allow) {
        allowed = allowed || granted == command;
      }
    }
  }
  return allowed;
}

}  // namespace weft
