// A release that the release check offered: what the download, the waiting slot
// and the install need of it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvorine::updates {

enum class InstallMode { BasicUi, Quiet, Passive };

struct Update {
  std::string product_name;
  /// The offered version in canonical form (no leading "v").
  std::string version;
  /// The manifest's notes and date, like raw_json below, ride along with the record;
  /// nothing in this app reads them.
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  /// Base64 of the installer's minisign signature file.
  std::string signature;
  nlohmann::json raw_json;
  /// Request headers configured for the update (none in this app).
  std::map<std::string, std::string> headers;
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
  /// The running process's arguments after the program path.
  std::vector<std::string> process_args;
  /// Whether the installer is to start the application again.
  bool relaunch = false;
  /// The framework's clean-up before exit, run before the installer starts.
  std::function<void()> before_exit;
  /// Undoes before_exit when the installer couldn't be started and the process
  /// goes on.
  std::function<void()> undo_before_exit;
};

}  // namespace halvorine::updates
