#include "paths.hpp"

#include <cstdlib>

namespace weft {

namespace {

// The rules call a relative value invalid: it is ignored as if unset.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> base_dir(const char* variable, const char* under_home) {
  if (auto set = absolute_env(variable)) return set;
  if (auto home = absolute_env("HOME")) return *home / under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_data_dir() {
  return base_dir("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> user_config_dir() {
  return base_dir("XDG_CONFIG_HOME", ".config");
}

}  // namespace weft
