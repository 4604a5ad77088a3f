// The installer download: the installer of an offered update fetched whole into
// memory and accepted only when its signature holds and names the update's
// version.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/expected.hpp"
#include "updates/byte_buffer.hpp"
#include "updates/checker.hpp"
#include "updates/settings.hpp"
#include "updates/update.hpp"

namespace halvorine::updates {

/// The largest installer that is downloaded; a larger one fails the download as
/// a body the client would not read. It bounds the buffer, which grows to the size
/// of the body, never past this.
inline constexpr std::size_t kInstallerLimit = std::size_t{2} * 1024 * 1024 * 1024;

struct DownloadSettings {
  /// `pubkey` and `requireSignedVersion` are used.
  UpdaterSettings updater;
  std::optional<std::chrono::milliseconds> timeout;
  std::size_t limit = kInstallerLimit;
  std::chrono::milliseconds stall_window = kStallWindow;
};

/// GETs `update.download_url` unchanged with Accept "application/octet-stream" and
/// the update's headers, following redirects as the HTTP client does (https to http
/// included, unlike the manifest requests), fails a request that stalls for
/// `settings.stall_window`, reads the body piece by piece into one growing buffer and
/// verifies it (see verify_signature; a pre-hashed signature's hash is built while the
/// body arrives). The result is the whole buffer. A status outside 2xx fails with
/// "`Download request failed with status: {code} {reason}`" (backquotes included);
/// a failed request with the HTTP client's text.
base::Result<ByteBuffer> download(const Update& update, const DownloadSettings& settings);

}  // namespace halvorine::updates
