/*
 * Unpacks a zip archive held in memory into a folder on disk, within limits on the entry count,
 * each entry's size and the total size. unpack_zip opens the bytes as a read-only archive, and
 * check_declared refuses it on the sizes the archive declares before anything is written.
 * unpack_entry then writes each entry in index order, and all entries share one running byte count
 * so that the total limit holds across them. Names that are empty, absolute, rooted or contain
 * ".." are refused, and names ending in "/" only create folders. The first failure stops the
 * unpacking and gives its text; entries already written stay on disk.
 */
#include "archive.hpp"

#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "weft/process.hpp"

namespace halvorine::updates {
namespace {

// zip_discard closes the archive without writing anything back to the in-memory source.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// The message is copied into the string before zip_error_fini, which finishes with the error that
// the message came from.
std::string error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

std::string archive_error(zip_t* archive) {
  return zip_strerror(archive);
}

// An entry name is taken relative to the folder; one that could reach outside it
// is refused rather than cleaned up, since a signed archive never holds one.
bool stays_inside(const std::filesystem::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
  for (const auto& part : name) {
    if (part == "..") return false;
  }
  return true;
}

base::Result<void> make_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return base::unexpected(weft::os_error_text(error.value()));
  return {};
}

std::string too_large(const std::string& name, std::uint64_t limit) {
  return "entry " + name + " unpacks to more than " + std::to_string(limit) + " bytes";
}

std::string too_large_in_all(std::uint64_t limit) {
  return "the archive unpacks to more than " + std::to_string(limit) + " bytes";
}

// The sizes that the archive declares, checked before anything is written; the bytes
// counted while unpacking hold the bounds whatever it declares.
base::Result<void> check_declared(zip_t* archive, zip_uint64_t count, const ZipLimits& limits) {
  if (count > limits.entries) {
    return base::unexpected("the archive holds " + std::to_string(count) + " entries, more than " +
                            std::to_string(limits.entries));
  }
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, i, 0, &stat) != 0) return base::unexpected(archive_error(archive));
    // An entry without a declared size is skipped here; the byte counting in unpack_entry still
    // bounds it.
    if ((stat.valid & ZIP_STAT_SIZE) == 0) continue;
    if (stat.size > limits.entry_size) {
      return base::unexpected(too_large(stat.name, limits.entry_size));
    }
    // Comparing against the room left, rather than adding first, cannot overflow: with total_size
    // 100, 90 counted and an entry of 20, 20 > 10 refuses it.
    if (stat.size > limits.total_size - total) {
      return base::unexpected(too_large_in_all(limits.total_size));
    }
    total += stat.size;
  }
  return {};
}

// `unpacked` counts the bytes of all entries so far.
base::Result<void> unpack_entry(zip_t* archive, zip_uint64_t index,
                                const std::filesystem::path& folder, const ZipLimits& limits,
                                std::uint64_t& unpacked) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) {
    return base::unexpected(archive_error(archive));
  }
  const std::string name = stat.name;
  const std::filesystem::path relative(name);
  if (!stays_inside(relative)) {
    return base::unexpected("entry " + name + " lies outside the archive's folder");
  }
  const std::filesystem::path target = folder / relative;
  // A name ending in "/" is a folder entry and has no bytes to write.
  if (name.ends_with('/')) return make_folders(target);
  // Parent folders are made for every file, since an archive may list a file without its folders.
  if (auto made = make_folders(target.parent_path()); !made) return made;

  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return base::unexpected(archive_error(archive));
  auto file = NewFile::create(target, 0700);
  if (!file) return base::unexpected(std::move(file).error());
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::uint64_t size = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), chunk.data(), chunk.size());
    if (n < 0) return base::unexpected(std::string(zip_file_strerror(entry.get())));
    if (n == 0) break;
    const auto piece = static_cast<std::uint64_t>(n);
    // The same room-left comparison; size never passes entry_size, so the subtraction cannot wrap.
    if (piece > limits.entry_size - size)
      return base::unexpected(too_large(name, limits.entry_size));
    if (piece > limits.total_size - unpacked) {
      return base::unexpected(too_large_in_all(limits.total_size));
    }
    size += piece;
    unpacked += piece;
    // Each piece is written only after both limits accept it, so an over-limit piece never reaches
    // the file.
    if (auto written = file->write({chunk.data(), static_cast<std::size_t>(n)}); !written) {
      return written;
    }
  }
  return file->close();
}

}  // namespace

base::Result<void> unpack_zip(std::span<const std::uint8_t> bytes,
                              const std::filesystem::path& folder, const ZipLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return base::unexpected(error_text(&error));
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    // When opening fails, the source still belongs to the caller and is freed here; on success the
    // archive owns it.
    zip_source_free(source);
    return base::unexpected(error_text(&error));
  }
  zip_error_fini(&error);
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  // A negative entry count from the library is read as no entries.
  const auto count = static_cast<zip_uint64_t>(entries < 0 ? 0 : entries);
  if (auto declared = check_declared(archive.get(), count, limits); !declared) return declared;
  std::uint64_t unpacked = 0;
  for (zip_uint64_t i = 0; i < count; ++i) {
    if (auto done = unpack_entry(archive.get(), i, folder, limits, unpacked); !done) return done;
  }
  return {};
}

}  // namespace halvorine::updates
