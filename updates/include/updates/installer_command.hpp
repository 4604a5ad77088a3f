// What a downloaded installer is and how it is started: its kind from its first
// bytes, and the program with the arguments for its kind, install mode and
// relaunch flag. The arguments are built as the installer expects them on its
// command line, quoting included, and handed over unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updates/update.hpp"

namespace halvorine::updates {

/// What the first bytes of a downloaded file say it is.
enum class FileKind {
  Nsis,  // "MZ": an executable installer
  Msi,   // the compound-file signature
  Zip,   // a zip signature: the installer is inside
  None,
};

/// The installer kinds that are started.
enum class InstallerKind { Nsis, Msi };

FileKind file_kind(std::span<const std::uint8_t> bytes);

struct InstallerCommand {
  std::string program;
  /// The arguments after the program, each as it stands on the command line.
  std::vector<std::string> args;
};

/// The NSIS installer `installer` with the mode's argument, "/UPDATE", "/R" (with
/// relaunch and a mode other than basicUi), "/ARGS" and the quoted process
/// arguments (with relaunch), then the configured installer arguments.
///
/// The MSI package `installer` through msiexec (see msiexec_program): "/i", the
/// package, the mode's argument, "/promptrestart", the configured installer
/// arguments, and with relaunch "AUTOLAUNCHAPP=True" and
/// "LAUNCHAPPARGS=\"{escaped process arguments}\"".
InstallerCommand installer_command(InstallerKind kind, const std::filesystem::path& installer,
                                   const Update& update);

/// "$SYSTEMROOT\System32\msiexec.exe", or "msiexec.exe" when SYSTEMROOT is unset
/// or not UTF-8.
std::string msiexec_program();

/// One argument after "/ARGS": wrapped in double quotes when empty or holding a
/// space, a tab or a "/"; a double quote becomes a backslash and the quote, the
/// backslashes right before it doubled; a wrapped argument's trailing backslashes
/// are doubled before the closing quote.
std::string quote_nsis_argument(std::string_view arg);

/// One process argument inside LAUNCHAPPARGS: unchanged without a space or double
/// quote; otherwise each double quote becomes four and the text is enclosed in two
/// double quotes on each side, only the part after the first "=" when the argument
/// begins with "-" and holds one. The empty argument is four double quotes.
std::string escape_msi_argument(std::string_view arg);

}  // namespace halvorine::updates
