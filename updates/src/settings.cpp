/*
 * Reads the updater's settings from an optional JSON object and never fails. A missing key or a
 * value of the wrong type leaves pubkey as UpdaterSettings holds it, sets the flags to false and
 * the mode to Passive.
 */
#include "updates/settings.hpp"

namespace halvorine::updates {
namespace {

// Null or a non-object gives nullptr, so lookups chain through an absent `windows` object.
const nlohmann::json* member(const nlohmann::json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

bool flag(const nlohmann::json* object, const char* key) {
  const auto* value = member(object, key);
  // Only a JSON true counts; the string "true" gives false.
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

InstallMode install_mode(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return InstallMode::Passive;
  const auto& text = value->get_ref<const std::string&>();
  if (text == "basicUi") return InstallMode::BasicUi;
  if (text == "quiet") return InstallMode::Quiet;
  return InstallMode::Passive;
}

}  // namespace

UpdaterSettings read_updater_settings(const nlohmann::json* settings) {
  UpdaterSettings read;
  if (const auto* pubkey = member(settings, "pubkey"); pubkey != nullptr && pubkey->is_string()) {
    read.pubkey = pubkey->get<std::string>();
  }
  read.require_signed_version = flag(settings, "requireSignedVersion");
  read.insecure_transport = flag(settings, "dangerousInsecureTransportProtocol");
  const auto* windows = member(settings, "windows");
  read.install_mode = install_mode(member(windows, "installMode"));
  // Elements that are not strings are skipped, and the others keep their order.
  if (const auto* args = member(windows, "installerArgs"); args != nullptr && args->is_array()) {
    for (const auto& arg : *args) {
      if (arg.is_string()) read.installer_args.push_back(arg.get<std::string>());
    }
  }
  return read;
}

}  // namespace halvorine::updates
