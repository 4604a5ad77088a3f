// The build-time context: everything the application knows about itself before
// it runs. Read-only once built, except the access-control authority, which takes
// runtime capabilities.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/acl.hpp"
#include "weft/window_types.hpp"

namespace weft {

/// The page assets, Brotli-compressed, by path ("/index.html").
using Assets = std::map<std::string, std::span<const std::uint8_t>>;

/// An asset decompressed for one request.
struct Asset {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
};

struct Context {
  std::string product_name;
  /// The application version, a semantic version such as "0.1.0".
  std::string version_text;
  std::string identifier;
  std::string description;
  /// Component settings by component name ("deep-link", "updater").
  std::map<std::string, nlohmann::json> components;
  /// A development server whose origin windows may show, if any.
  std::optional<std::string> dev_url;
  Assets assets;
  std::optional<Icon> default_icon;
  /// Built from the manifests; shared so that the running app can grant more.
  std::shared_ptr<Authority> authority;

  /// Decompresses the asset at `path`; nothing when there is none or it is corrupt.
  std::optional<Asset> asset(const std::string& path) const;
  /// The settings of a component, or nothing.
  const nlohmann::json* component(const std::string& name) const;
};

}  // namespace weft
