// The user's base folders, as the XDG Base Directory rules name them.
#pragma once

#include <filesystem>
#include <optional>

namespace weft {

/// $XDG_DATA_HOME, else $HOME/.local/share; only absolute paths count.
std::optional<std::filesystem::path> user_data_dir();
/// $XDG_CONFIG_HOME, else $HOME/.config; only absolute paths count.
std::optional<std::filesystem::path> user_config_dir();

}  // namespace weft
