// Per-user URL-scheme registration on freedesktop systems: the desktop entry of
// the handler and its default in mimeapps.list.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace weft::plugins {

/// `program` as one argument of a desktop entry's Exec value: in double quotes,
/// with '"', '`', '$' and '\' escaped by a backslash, '%' doubled, and then the
/// value's own escapes ("\\", "\n", "\t", "\r"). Fails for text that isn't
/// UTF-8 or holds another control character, which an entry can't carry.
base::Result<std::string> exec_argument(std::string_view program);

/// The desktop entry that starts `program` with a link of `scheme` as its only
/// argument (%u).
base::Result<std::string> scheme_handler_entry(std::string_view name, std::string_view program,
                                               std::string_view scheme);

/// `list` (the text of a mimeapps.list) with `desktop_id` as the default for
/// `mime_type` in [Default Applications]: an entry for that type is replaced,
/// else added to the group, else the group is added at the end. Every other line
/// stays as it was.
std::string with_default_application(std::string_view list, std::string_view mime_type,
                                     std::string_view desktop_id);

/// $XDG_DATA_HOME and $XDG_CONFIG_HOME, or ~/.local/share and ~/.config when the
/// variable is unset or not an absolute path. Fails without an absolute HOME.
base::Result<std::filesystem::path> data_home();
base::Result<std::filesystem::path> config_home();

}  // namespace weft::plugins
