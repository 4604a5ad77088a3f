// The release manifest that an update endpoint answers with, read by the update
// server contract's rules. The manifest is outside input: every field is checked
// before anything of it is used.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "json/json.hpp"
#include "semver/semver.hpp"
#include "url/url.hpp"

namespace halvorine::updates {

/// One installer of a release: an absolute URL of any scheme and the Base64 of its
/// minisign signature file.
struct ReleaseManifestPlatform {
  url::Url url;
  std::string signature;
};

/// A release manifest. Either `platforms` holds the installers by platform key, or
/// the top-level `url` and `signature` give the one installer.
struct ReleaseManifest {
  /// The version with its leading "v" characters removed.
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, ReleaseManifestPlatform>> platforms;
  std::optional<ReleaseManifestPlatform> single;
};

/// Reads the manifest record `InnerRemoteRelease` from `value`, a value of
/// `document`. Unknown keys are skipped; a key given twice, or both `version` and
/// `name` (the same field under another key), is refused as "duplicate field
/// `version`". `pub_date` must be RFC 3339 ("invalid value for `pub_date`: {}").
/// Without `platforms` (or with null), `url` and `signature` are required: "the
/// `url` field was not set on the updater response", "the `signature` field was
/// not set on the updater response". Other texts are the JSON reader's, naming
/// `InnerRemoteRelease` or `ReleaseManifestPlatform`.
base::Result<ReleaseManifest> read_manifest(const json::Document& document,
                                            const json::Value& value);

/// Checks an RFC 3339 date-time ("2024-05-01T12:00:00Z", with optional fraction and
/// a "Z" or "+hh:mm" offset). The error is the reason.
base::Result<void> check_rfc3339(std::string_view text);

}  // namespace halvorine::updates
