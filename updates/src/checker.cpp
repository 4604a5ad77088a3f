/*
 * Finds out whether a newer release is offered. Checker::check walks its endpoints in order: it
 * fills the placeholders of each address, fetches it through ask, and stops at the first endpoint
 * that gives a readable manifest, a 204 or a body that breaks off. From that manifest
 * choose_installer picks this platform's installer, and the release version is compared with the
 * running one. Only a newer version becomes an Update, which also carries the settings' install
 * mode, arguments and exit callbacks. CheckerBuilder takes the endpoints, refusing any that isn't
 * https unless insecure transport is allowed, and build() then requires at least one endpoint.
 */
#include "updates/checker.hpp"

#include <array>
#include <filesystem>

#include "base/hex.hpp"
#include "http/http.hpp"
#include "json/json.hpp"
#include "semver/semver.hpp"
#include "updates/manifest.hpp"
#include "weft/process.hpp"

namespace halvorine::updates {
namespace {

/// A manifest is a few kilobytes, release notes included; a body past this is refused
/// as unreadable rather than held in memory, where its parsed form can take some forty
/// times its size.
constexpr std::size_t kManifestLimit = 1024 * 1024;

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again; e.g. replacing "a" with "aa" in "a" gives "aa" and stops.
std::string replace_all(std::string text, std::string_view pattern, std::string_view with) {
  std::size_t at = 0;
  while ((at = text.find(pattern, at)) != std::string::npos) {
    text.replace(at, pattern.size(), with);
    at += with.size();
  }
  return text;
}

// Control bytes, DEL, '+' and every non-ASCII byte become '%' followed by the byte in upper-case
// hex; all else is kept, e.g. "1.0.0+build" becomes "1.0.0%2Bbuild".
std::string percent_encode_version(std::string_view version) {
  std::string encoded;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x1F || byte == 0x7F || byte == '+' || byte >= 0x80) {
      encoded += '%';
      base::append_hex(encoded, byte, base::HexCase::Upper);
    } else {
      encoded += c;
    }
  }
  return encoded;
}

// What one endpoint gave.
struct Manifest {
  // Kept beside the release read from it, so that check can hand its root on as raw_json.
  json::Document document;
  ReleaseManifest release;
};
// A failure that doesn't end the walk; check reports the last one only when no endpoint gives a
// manifest.
struct Remembered {
  std::string failure;
};
// From a 204: check ends with no update, asking no later endpoint.
struct NoUpdate {};
// Any other non-2xx status: the next endpoint is tried and no failure is remembered.
struct NextEndpoint {};
// Ends the walk at once with this failure.
struct Stop {
  std::string failure;
};
using Outcome = std::variant<Manifest, Remembered, NoUpdate, NextEndpoint, Stop>;

Outcome ask(const url::Url& url, const CheckerSettings& settings) {
  http::Request request{url, {{"Accept", "application/json"}}, settings.timeout, user_agent()};
  request.stall_window = settings.stall_window;
  // A manifest asked for over https must not come from whoever is on a plain hop.
  request.keep_https = true;
  std::string body;
  const auto head = http::fetch(
      request,
      [](const http::Head& head) {
        // Only a 2xx other than 204 has its body read; every other status stops after the head and
        // is told apart below by head->status.
        return head.status >= 200 && head.status <= 299 && head.status != 204 ? http::Next::ReadBody
                                                                              : http::Next::Stop;
      },
      [&](std::string_view piece) {
        // The sum is checked before appending, so the body never grows past kManifestLimit;
        // returning false refuses the rest.
        if (body.size() + piece.size() > kManifestLimit) return false;
        body += piece;
        return true;
      });
  if (!head) {
    const auto& error = head.error();
    // A request that couldn't be made, or ran out of time or stalled wherever it was, is
    // a failed request like any other; only a 2xx body that breaks off ends the walk.
    if (error.kind == http::ErrorKind::Body && !error.timed_out) return Stop{error.message()};
    return Remembered{error.message()};
  }
  if (head->status == 204) return NoUpdate{};
  if (head->status < 200 || head->status > 299) return NextEndpoint{};
  auto document = json::Document::parse(body);
  // JSON that can't be parsed ends the walk, unlike a manifest that parses but can't be read,
  // which is remembered below.
  if (!document) return Stop{http::decode_error(url).message()};
  auto release = read_manifest(*document, document->root());
  if (!release) return Remembered{std::move(release).error()};
  return Manifest{std::move(*document), std::move(*release)};
}

// A manifest without platforms has one installer for every platform. Otherwise the key with the
// bundle type is tried first; e.g. for target T, arch A and bundle type B, "T-A-B" and then "T-A".
base::Result<ReleaseManifestPlatform> choose_installer(const ReleaseManifest& manifest) {
  if (!manifest.platforms) return *manifest.single;
  const std::string os_arch = std::string(kTarget) + "-" + std::string(kArch);
  const std::array<std::string, 2> keys{os_arch + "-" + std::string(kBundleType), os_arch};
  for (const auto& key : keys) {
    const auto found = manifest.platforms->find(key);
    if (found != manifest.platforms->end()) return found->second;
  }
  return base::unexpected("None of the fallback platforms `[\"" + keys[0] + "\", \"" + keys[1] +
                          "\"]` were found in the response `platforms` object");
}

}  // namespace

// E.g. a name "app" and version "1.2.0" give "app-updater/1.2.0".
std::string user_agent() {
  return std::string(weft::kName) + "-updater/" + std::string(weft::kVersion);
}

CheckerSettings checker_settings(const weft::App& app) {
  const auto& context = app.context();
  const auto& args = app.args();
  CheckerSettings settings;
  settings.updater = read_updater_settings(context.component("updater"));
  settings.product_name = context.product_name;
  settings.current_version = context.version_text;
  // The first argument, the program's own path, is left out.
  if (!args.empty()) settings.process_args.assign(args.begin() + 1, args.end());
  // The installs that use this run on the UI thread, where the clean-up must run.
  settings.before_exit = [app] { app.cleanup_before_exit(); };
  settings.undo_before_exit = [app] { app.undo_cleanup_before_exit(); };
  return settings;
}

// Each placeholder is replaced in its escaped %7B%7B...%7D%7D form and then in plain braces, so it
// matches however href wrote the braces; e.g. "/{{current_version}}" with version "1.0+x" becomes
// "/1.0%2Bx".
std::string fill_placeholders(std::string_view endpoint, std::string_view current_version) {
  const std::string version = percent_encode_version(current_version);
  std::string text(endpoint);
  text = replace_all(std::move(text), "%7B%7Bcurrent_version%7D%7D", version);
  text = replace_all(std::move(text), "%7B%7Btarget%7D%7D", kTarget);
  text = replace_all(std::move(text), "%7B%7Barch%7D%7D", kArch);
  text = replace_all(std::move(text), "%7B%7Bbundle_type%7D%7D", kBundleType);
  text = replace_all(std::move(text), "{{current_version}}", version);
  text = replace_all(std::move(text), "{{target}}", kTarget);
  text = replace_all(std::move(text), "{{arch}}", kArch);
  text = replace_all(std::move(text), "{{bundle_type}}", kBundleType);
  return text;
}

CheckerBuilder::CheckerBuilder(CheckerSettings settings) : settings_(std::move(settings)) {}

// On refusal the endpoints set earlier are kept unchanged.
base::Result<void> CheckerBuilder::endpoints(std::vector<url::Url> endpoints) {
  if (!settings_.updater.insecure_transport) {
    for (const auto& endpoint : endpoints) {
      if (endpoint.scheme() != "https") {
        return base::unexpected(std::string(
            "The configured updater endpoint must use a secure protocol like `https`."));
      }
    }
  }
  endpoints_ = std::move(endpoints);
  return {};
}

// The executable's path is read only to check that it has a parent folder; it is not kept.
base::Result<Checker> CheckerBuilder::build() && {
  if (endpoints_.empty()) {
    return base::unexpected(std::string("Updater does not have any endpoints set."));
  }
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return base::unexpected(weft::os_error_text(error.value()));
  if (!executable.has_parent_path() || executable.parent_path() == executable) {
    return base::unexpected(std::string("Failed to determine updater package extract path."));
  }
  return Checker(std::move(settings_), std::move(endpoints_));
}

Checker::Checker(CheckerSettings settings, std::vector<url::Url> endpoints)
    : settings_(std::move(settings)), endpoints_(std::move(endpoints)) {}

base::Result<std::optional<Update>> Checker::check() const {
  std::optional<std::string> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : endpoints_) {
    // An address that no longer parses once filled ends the whole check rather than moving on.
    const auto url = url::Url::parse(fill_placeholders(endpoint.href(), settings_.current_version));
    if (!url) return base::unexpected(std::string(url::message(url.error())));
    auto outcome = ask(*url, settings_);
    if (auto* found = std::get_if<Manifest>(&outcome)) {
      manifest.emplace(std::move(*found));
      break;
    }
    if (std::holds_alternative<NoUpdate>(outcome)) return std::optional<Update>();
    if (auto* stop = std::get_if<Stop>(&outcome)) return base::unexpected(std::move(stop->failure));
    // Only the latest remembered failure is kept; NextEndpoint leaves it as it was.
    if (auto* failed = std::get_if<Remembered>(&outcome)) remembered = std::move(failed->failure);
  }
  if (!manifest) {
    if (remembered) return base::unexpected(std::move(*remembered));
    // Reached when no endpoint gave a manifest and none failed in a way worth remembering, e.g.
    // every one answered 404.
    return base::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
  }

  const auto current = semver::Version::parse(settings_.current_version);
  if (!current) return base::unexpected(current.error());
  // The installer is chosen before the versions are compared: a manifest without
  // an installer for this platform is an error even when it offers nothing newer.
  auto installer = choose_installer(manifest->release);
  if (!installer) return base::unexpected(std::move(installer).error());
  // An equal or older manifest version means no update.
  if (!(manifest->release.version > *current)) return std::optional<Update>();

  Update update;
  update.product_name = settings_.product_name;
  update.version = manifest->release.version.to_string();
  update.notes = std::move(manifest->release.notes);
  update.pub_date = std::move(manifest->release.pub_date);
  update.download_url = installer->url.href();
  update.signature = std::move(installer->signature);
  update.raw_json = std::move(manifest->document).take_root();
  update.install_mode = settings_.updater.install_mode;
  update.installer_args = settings_.updater.installer_args;
  update.process_args = settings_.process_args;
  // The exit callbacks are copied, so the settings keep theirs for later checks.
  update.before_exit = settings_.before_exit;
  update.undo_before_exit = settings_.undo_before_exit;
  return std::optional<Update>(std::move(update));
}

}  // namespace halvorine::updates
