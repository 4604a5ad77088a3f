/*
 * Builds the weft::Context from the JSON configuration, permission list, start page and icon
 * compiled into the program. read_embedded turns each embedded text into JSON and faults when it
 * doesn't parse. build_context copies the identity and component settings out of the
 * configuration, optionally overrides the updater key, and hands the core manifests plus the app's
 * own to a new Authority. A missing key or a wrongly typed value surfaces as an nlohmann exception
 * from at() or get().
 */
#include "main/context.hpp"

#include <memory>
#include <string>
#include <utility>

#include "semver/semver.hpp"
#include "shared/embedded.hpp"
#include "weft/fault.hpp"

namespace halvorine {

namespace {

nlohmann::json read_embedded(std::string_view text, std::string_view what) {
  // Parses with exceptions off, so a syntax error gives a discarded value instead of a throw, and
  // the check below turns that into a fault naming `what`.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) weft::fault("the embedded " + std::string(what) + " isn't JSON");
  return value;
}

std::vector<std::string> command_list(const nlohmann::json& list) {
  std::vector<std::string> commands;
  // Each entry must be a JSON string; any other type makes get() throw.
  for (const nlohmann::json& command : list) commands.push_back(command.get<std::string>());
  return commands;
}

// The application's own manifest: permissions with their command lists and nothing
// else, no default set.
weft::Manifest app_manifest(const nlohmann::json& acl) {
  weft::Manifest manifest;
  // Each permission needs both an "allow" and a "deny" array; the permission's key in the object
  // becomes its identifier.
  for (const auto& [identifier, commands] : acl.at("permissions").items()) {
    manifest.permissions.emplace(identifier,
                                 weft::Permission{identifier, command_list(commands.at("allow")),
                                                  command_list(commands.at("deny"))});
  }
  return manifest;
}

weft::Icon window_icon() {
  const embedded::Image image = embedded::window_icon();
  return weft::Icon{{image.rgba.begin(), image.rgba.end()}, image.width, image.height};
}

}  // namespace

weft::Assets embedded_assets() {
  return {{"/index.html", embedded::start_page()}};
}

weft::Context build_context(weft::Assets assets, std::string_view update_pubkey) {
  const nlohmann::json config = read_embedded(embedded::app_config(), "configuration");
  const nlohmann::json acl = read_embedded(embedded::app_acl(), "permission manifest");

  weft::Context context;
  context.product_name = config.at("productName").get<std::string>();
  context.version_text = config.at("version").get<std::string>();
  // The version is parsed only to reject one that isn't semantic; the context keeps the text as
  // written.
  if (auto version = semver::Version::parse(context.version_text); !version) {
    weft::fault(version.error());
  }
  context.identifier = config.at("identifier").get<std::string>();
  context.description = config.at("description").get<std::string>();
  for (const auto& [component, settings] : config.at("components").items()) {
    context.components.emplace(component, settings);
  }
  if (!update_pubkey.empty()) context.components["updater"]["pubkey"] = update_pubkey;
  context.assets = std::move(assets);
  context.default_icon = window_icon();

  weft::Manifests manifests = weft::core_manifests();
  // The app's manifest sits beside the core ones under the key "__app-acl__".
  manifests.emplace("__app-acl__", app_manifest(acl));
  context.authority = std::make_shared<weft::Authority>(std::move(manifests));
  return context;
}

}  // namespace halvorine
