/*
 * Turns a downloaded update into a running installer and ends this process. prepare_installer
 * rejects bytes of no known kind, makes a temporary folder named from the product and version,
 * writes or unpacks the installer into it and builds its command line. install_update then runs
 * the before-exit hook, starts that command and, only if it started, ends this process with code
 * 0. A failure before the start returns an error and leaves this process running.
 */
#include "updates/install.hpp"

#include <optional>
#include <utility>

#include "archive.hpp"
#include "file_io.hpp"
#include "weft/process.hpp"

namespace halvorine::updates {
namespace {

struct FoundInstaller {
  InstallerKind kind;
  std::filesystem::path path;
};

// Looks only at the folder's top level and returns the first entry, in the iterator's unspecified
// order, whose extension is .exe or .msi; an error while listing ends the search as if nothing
// were found.
std::optional<FoundInstaller> find_installer(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const auto extension = it->path().extension();
    if (extension == ".exe") return FoundInstaller{InstallerKind::Nsis, it->path()};
    if (extension == ".msi") return FoundInstaller{InstallerKind::Msi, it->path()};
  }
  return std::nullopt;
}

base::Result<FoundInstaller> write_installer(FileKind kind, const std::filesystem::path& folder,
                                             const std::string& stem,
                                             std::span<const std::uint8_t> bytes) {
  if (kind == FileKind::Zip) {
    if (auto unpacked = unpack_zip(bytes, folder); !unpacked) {
      return base::unexpected(std::move(unpacked).error());
    }
    auto found = find_installer(folder);
    if (!found) {
      return base::unexpected(
          std::string("binary for the current target not found in the archive"));
    }
    return std::move(*found);
  }
  // Reached only for Nsis or Msi, since prepare_installer rejects None; with product "app" and
  // version "1.2.0" the file is app-1.2.0-installer.exe or app-1.2.0-installer.msi.
  const bool msi = kind == FileKind::Msi;
  const auto path = folder / (stem + (msi ? ".msi" : ".exe"));
  // Owner-only and executable: the NSIS installer is started as a program.
  if (auto written = write_new_file(path, bytes, 0700); !written) {
    return base::unexpected(std::move(written).error());
  }
  return FoundInstaller{msi ? InstallerKind::Msi : InstallerKind::Nsis, path};
}

}  // namespace

base::Result<PreparedInstaller> prepare_installer(const Update& update,
                                                  std::span<const std::uint8_t> bytes) {
  const FileKind kind = file_kind(bytes);
  if (kind == FileKind::None) {
    return base::unexpected(std::string("invalid updater binary format"));
  }
  const std::string name = update.product_name + "-" + update.version;
  auto folder = TempFolder::create(name + "-updater-");
  if (!folder) return base::unexpected(std::move(folder).error());
  auto installer = write_installer(kind, folder->path(), name + "-installer", bytes);
  if (!installer) return base::unexpected(std::move(installer).error());
  return PreparedInstaller{std::move(*folder),
                           installer_command(installer->kind, installer->path, update)};
}

base::Result<void> install_update(const Update& update, std::span<const std::uint8_t> bytes) {
  auto prepared = prepare_installer(update, bytes);
  if (!prepared) return base::unexpected(std::move(prepared).error());
  // The hook runs only once the installer is ready, so a bad download never reaches it.
  if (update.before_exit) update.before_exit();
  const auto started = weft::spawn_process(prepared->command.program, prepared->command.args);
  if (!started) {
    // The process goes on, so it is made whole again.
    if (update.undo_before_exit) update.undo_before_exit();
    return base::unexpected(started.error());
  }
  // The installer reads its files after this process is gone.
  prepared->folder.release();
  weft::end_process_now(0);
}

}  // namespace halvorine::updates
