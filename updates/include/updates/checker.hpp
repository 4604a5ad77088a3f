// The release check: asks the update endpoints in order for the release manifest
// and decides whether a newer release exists and which installer belongs to this
// system. Used in three steps, as the update task does on every pass:
//
//   CheckerBuilder builder(checker_settings(app));
//   builder.endpoints(urls);          // the https rule
//   auto checker = std::move(builder).build();  // at least one endpoint
//   auto update = checker->check();   // no update, an Update, or an error text
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "updates/settings.hpp"
#include "updates/update.hpp"
#include "url/url.hpp"
#include "weft/app.hpp"

namespace halvorine::updates {

/// The platform the update server is told about and whose installer is chosen.
/// The update server's contract names the platform the application ships for,
/// whatever this process runs on.
inline constexpr std::string_view kTarget = "windows";
inline constexpr std::string_view kArch = "x86_64";
/// The installer kind of this build.
inline constexpr std::string_view kBundleType = "nsis";

/// The User-Agent of every update request: the update component and its version.
std::string user_agent();

/// The deadline of one manifest request, and of one installer download. The update
/// task waits for each pass to end, so a request that never ends would stop all
/// later checks.
inline constexpr std::chrono::minutes kManifestTimeout{2};
inline constexpr std::chrono::minutes kDownloadTimeout{60};
/// How long a manifest request or an installer download may go on bringing less
/// than http::kStallBytes before it fails as timed out: a server that keeps a request
/// alive with a byte now and then would otherwise hold the pass to its deadline.
inline constexpr std::chrono::seconds kStallWindow{60};

/// Everything the checker is seeded with.
struct CheckerSettings {
  UpdaterSettings updater;
  std::string product_name;
  /// The running version's text.
  std::string current_version;
  /// The running process's arguments after the program path.
  std::vector<std::string> process_args;
  /// Run before an installer is started, and undone when it couldn't be.
  std::function<void()> before_exit;
  std::function<void()> undo_before_exit;
  std::optional<std::chrono::milliseconds> timeout = kManifestTimeout;
  std::chrono::milliseconds stall_window = kStallWindow;
};

/// The settings from the application: its `updater` settings, product name,
/// version and arguments.
CheckerSettings checker_settings(const weft::App& app);

class Checker;

class CheckerBuilder {
 public:
  explicit CheckerBuilder(CheckerSettings settings);

  /// Replaces the endpoint list. Fails with "The configured updater endpoint must
  /// use a secure protocol like `https`." when one isn't https and insecure
  /// transport is not allowed.
  base::Result<void> endpoints(std::vector<url::Url> endpoints);

  /// Fails with "Updater does not have any endpoints set." without endpoints, with
  /// the system's error when the running executable's path can't be read, and with
  /// "Failed to determine updater package extract path." when it has no folder.
  base::Result<Checker> build() &&;

 private:
  CheckerSettings settings_;
  std::vector<url::Url> endpoints_;
};

class Checker {
 public:
  /// Asks the endpoints in order (Accept "application/json", placeholders filled,
  /// no redirect from https to http, the deadline and stall window of the settings):
  /// a failed request is remembered and the next endpoint asked; 204 ends with no
  /// update; another 2xx answer must be JSON (else the client's decoding text at
  /// once) and a valid manifest (else its text is remembered and the next endpoint
  /// asked); other statuses go on to the next. Without a manifest the last
  /// remembered failure, or "Could not fetch a valid release JSON from the remote".
  /// With one, the installer for "windows-x86_64-nsis", else "windows-x86_64", or
  /// the manifest's own `url` and `signature`; an Update only when its version is
  /// greater than the running one.
  base::Result<std::optional<Update>> check() const;

 private:
  friend class CheckerBuilder;
  Checker(CheckerSettings settings, std::vector<url::Url> endpoints);
  CheckerSettings settings_;
  std::vector<url::Url> endpoints_;
};

/// `endpoint` with the placeholders {{current_version}}, {{target}}, {{arch}} and
/// {{bundle_type}} filled in, in their percent-encoded forms first; the version is
/// percent-encoded (controls, "+" and non-ASCII bytes).
std::string fill_placeholders(std::string_view endpoint, std::string_view current_version);

}  // namespace halvorine::updates
