/*
 * Recognises an installer download by its leading bytes and builds the command that runs it. An
 * NSIS installer is run directly with switches chosen from the install mode and relaunch setting;
 * an MSI package is handed to msiexec. When relaunching, the app's process arguments are quoted in
 * each installer's own form and added to the command.
 */
#include "updates/installer_command.hpp"

#include <algorithm>

#include "environment.hpp"

namespace halvorine::updates {
namespace {

bool starts_with_bytes(std::span<const std::uint8_t> bytes,
                       std::initializer_list<std::uint8_t> prefix) {
  // A span shorter than the prefix never matches, so short or empty input falls through to
  // FileKind::None.
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string replace_quotes(std::string_view text, std::string_view with) {
  std::string replaced;
  for (const char c : text) {
    if (c == '"') {
      replaced += with;
    } else {
      replaced += c;
    }
  }
  return replaced;
}

// Order: /P or /S (none for BasicUi), /UPDATE, /R when relaunching outside BasicUi, /ARGS with
// each process argument quoted, then the configured installer arguments; for Quiet with relaunch
// and the argument `a b` that gives /S /UPDATE /R /ARGS "a b".
std::vector<std::string> nsis_args(const Update& update) {
  std::vector<std::string> args;
  if (update.install_mode == InstallMode::Passive) args.emplace_back("/P");
  if (update.install_mode == InstallMode::Quiet) args.emplace_back("/S");
  args.emplace_back("/UPDATE");
  if (update.relaunch && update.install_mode != InstallMode::BasicUi) args.emplace_back("/R");
  if (update.relaunch) {
    args.emplace_back("/ARGS");
    for (const auto& arg : update.process_args) args.push_back(quote_nsis_argument(arg));
  }
  args.insert(args.end(), update.installer_args.begin(), update.installer_args.end());
  return args;
}

std::string_view msi_mode_argument(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi:
      return "/qb+";
    case InstallMode::Quiet:
      return "/quiet";
    case InstallMode::Passive:
      break;
  }
  // Passive and any value outside the switch get /passive.
  return "/passive";
}

std::vector<std::string> msi_args(const std::filesystem::path& package, const Update& update) {
  std::vector<std::string> args{"/i", package.string(),
                                std::string(msi_mode_argument(update.install_mode)),
                                "/promptrestart"};
  args.insert(args.end(), update.installer_args.begin(), update.installer_args.end());
  // All process arguments go into one LAUNCHAPPARGS value, separated by spaces and wrapped in a
  // single pair of quotes.
  if (update.relaunch) {
    args.emplace_back("AUTOLAUNCHAPP=True");
    std::string launch_args = "LAUNCHAPPARGS=\"";
    for (std::size_t i = 0; i < update.process_args.size(); ++i) {
      if (i > 0) launch_args += ' ';
      launch_args += escape_msi_argument(update.process_args[i]);
    }
    launch_args += '"';
    args.push_back(std::move(launch_args));
  }
  return args;
}

}  // namespace

FileKind file_kind(std::span<const std::uint8_t> bytes) {
  if (starts_with_bytes(bytes, {0x4D, 0x5A})) return FileKind::Nsis;
  if (starts_with_bytes(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
    return FileKind::Msi;
  }
  if (starts_with_bytes(bytes, {0x50, 0x4B, 0x03, 0x04}) ||
      starts_with_bytes(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with_bytes(bytes, {0x50, 0x4B, 0x07, 0x08}) ||
      starts_with_bytes(bytes, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04})) {
    return FileKind::Zip;
  }
  return FileKind::None;
}

InstallerCommand installer_command(InstallerKind kind, const std::filesystem::path& installer,
                                   const Update& update) {
  if (kind == InstallerKind::Nsis) return {installer.string(), nsis_args(update)};
  return {msiexec_program(), msi_args(installer, update)};
}

std::string msiexec_program() {
  const auto root = unicode_env("SYSTEMROOT");
  if (!root) return "msiexec.exe";
  return *root + "\\System32\\msiexec.exe";
}

std::string quote_nsis_argument(std::string_view arg) {
  // Empty text and text holding a space, tab or slash are wrapped in quotes. n backslashes just
  // before a quote become 2n+1. When the text is wrapped, its trailing run of backslashes is
  // doubled before the closing quote. Other backslashes stay as they are.
  const bool wrap = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string quoted;
  if (wrap) quoted += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    quoted += c;
  }
  if (wrap) {
    quoted.append(backslashes, '\\');
    quoted += '"';
  }
  return quoted;
}

std::string escape_msi_argument(std::string_view arg) {
  // Empty text becomes four quote characters, and text without a space or quote is returned
  // unchanged. Otherwise each quote becomes four quotes and the text is enclosed in doubled
  // quotes, starting after the first '=' when it begins with '-', so `-p=a b` becomes -p=""a b"".
  if (arg.empty()) return R"("""")";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  const std::string replaced = replace_quotes(arg, R"("""")");
  std::size_t split = 0;
  if (arg.front() == '-') {
    const auto equals = replaced.find('=');
    if (equals != std::string::npos) split = equals + 1;
  }
  return replaced.substr(0, split) + R"("")" + replaced.substr(split) + R"("")";
}

}  // namespace halvorine::updates
