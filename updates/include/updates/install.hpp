// Starting a downloaded installer: the installer kind from its first bytes, the
// temporary folder and file, the NSIS and MSI command lines, then the end of this
// process.
#pragma once

#include <cstdint>
#include <span>

#include "base/expected.hpp"
#include "updates/installer_command.hpp"
#include "updates/temp_folder.hpp"
#include "updates/update.hpp"

namespace halvorine::updates {

/// An installer on disk with the command that starts it.
struct PreparedInstaller {
  /// "{product}-{version}-updater-" and 6 random characters, in the user's
  /// temporary folder. Removed when this goes, unless released.
  TempFolder folder;
  InstallerCommand command;
};

/// Writes the installer of `update` into a new temporary folder: an executable as
/// "{product}-{version}-installer.exe", an MSI package as "...-installer.msi" (both
/// mode 0700), or a zip archive unpacked, the installer being the first entry of
/// the folder's listing whose extension is exactly "exe" or "msi". Errors:
/// "invalid updater binary format", "binary for the current target not found in
/// the archive", the archive reader's message, "{} (os error {})".
base::Result<PreparedInstaller> prepare_installer(const Update& update,
                                                  std::span<const std::uint8_t> bytes);

/// prepare_installer, then `update.before_exit`, then starts the command and ends
/// the process with exit code 0: on success this does not return. A program that
/// can't be started gives "{} (os error {})", after `update.undo_before_exit`.
base::Result<void> install_update(const Update& update, std::span<const std::uint8_t> bytes);

}  // namespace halvorine::updates
