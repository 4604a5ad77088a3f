// The `updater` settings of the build-time configuration that the release check,
// the download and the install use.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "updates/update.hpp"

namespace halvorine::updates {

struct UpdaterSettings {
  /// `pubkey`: Base64 of the minisign public-key file that signs installers.
  std::string pubkey;
  /// `requireSignedVersion`: the signature's trusted comment must name the version.
  bool require_signed_version = false;
  /// `dangerousInsecureTransportProtocol`: endpoints may use a scheme other than
  /// https.
  bool insecure_transport = false;
  /// `windows` / `installMode`: "basicUi", "quiet" or "passive" (also when absent).
  InstallMode install_mode = InstallMode::Passive;
  /// `windows` / `installerArgs`: extra installer arguments, passed unchanged.
  std::vector<std::string> installer_args;
};

/// Reads the settings from the `updater` component's JSON (null when the component
/// is missing). Keys that are missing or of another type keep their defaults.
UpdaterSettings read_updater_settings(const nlohmann::json* settings);

}  // namespace halvorine::updates
