// Starting a downloaded installer: the installer kind from its first bytes, the
// temporary folder and file, the NSIS and MSI command lines, then the end of this
// process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "updates/update.hpp"

namespace halvorine::updates {

/// Writes the installer of `update` from `bytes` (unpacking a zip archive), runs
/// `update.before_exit`, starts the installer with the command line of its kind and
/// mode and ends the process with exit code 0: on success this does not return.
/// Errors: "invalid updater binary format", "binary for the current target not
/// found in the archive", the archive reader's message, "{} (os error {})".
base::Result<void> install_update(const Update& update, const std::vector<std::uint8_t>& bytes);

}  // namespace halvorine::updates
