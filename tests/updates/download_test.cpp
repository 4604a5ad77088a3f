/*
 * Tests download() against the suite's loopback server, using keys from SignedReleases. update_for
 * names a path and a signature, and key_ or other_key_ signs bytes together with a text such as
 * version:1.0.0. download must return exactly the served bytes or fail with the expected message.
 * The cases cover both signature forms, request headers, HTTP failures, signature and version
 * mismatches, bodies cut short, stalls against steady pacing, and the size limit.
 */
#include "updates/download.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/signed_releases.hpp"
#include "support/support.hpp"
#include "updates/checker.hpp"

namespace halvorine::updates {
namespace {

using updates_test::bytes_of;
using updates_test::Route;

class Download : public updates_test::SignedReleases {
 protected:
  // The URL is the server origin plus path, used as given; the default version 1.0.0 matches the
  // version the tests sign.
  static Update update_for(const std::string& path, const std::string& signature,
                           const std::string& version = "1.0.0") {
    Update update;
    update.version = version;
    update.download_url = server_->origin() + path;
    update.signature = signature;
    return update;
  }
  // require_signed_version makes the version in the signed text both required and compared with
  // update.version, as UnverifiedInstallersAreRefused shows.
  static DownloadSettings settings() {
    DownloadSettings s;
    s.updater.pubkey = key_->pubkey_base64();
    s.updater.require_signed_version = true;
    return s;
  }
  static Route status(int code) {
    Route route;
    route.status = code;
    return route;
  }

  // 300002 bytes, built afresh for each test.
  const std::vector<std::uint8_t> installer_ = bytes_of("MZ" + std::string(300000, 'i'));
};

TEST_F(Download, VerifiedInstallerIsTheResult) {
  server_->serve_bytes("/ok/setup.exe", installer_);
  for (const bool legacy : {false, true}) {
    // Both forms verify the same bytes; the signed text carries a timestamp field before the
    // version, separated by a tab.
    const auto signature = key_->sign(installer_, "timestamp:1\tversion:1.0.0", legacy);
    const auto downloaded = download(update_for("/ok/setup.exe", signature), settings());
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(std::vector(downloaded->bytes().begin(), downloaded->bytes().end()), installer_);
  }
  const auto request = server_->requests().back();
  // With no headers configured, the download asks for application/octet-stream.
  EXPECT_EQ(request["headers"]["accept"], "application/octet-stream");
  EXPECT_EQ(request["headers"]["user-agent"], user_agent());
}

TEST_F(Download, AddressIsUsedUnchanged) {
  server_->serve_bytes("/raw/setup.exe", installer_);
  const auto signature = key_->sign(installer_, "version:1.0.0");
  const auto downloaded =
      download(update_for("/raw/setup.exe?t={{target}}", signature), settings());
  ASSERT_TRUE(downloaded) << downloaded.error();
  // Unlike endpoint URLs, the download URL is sent without placeholders being filled.
  EXPECT_EQ(server_->requests().back()["target"], "/raw/setup.exe?t={{target}}");
}

TEST_F(Download, ConfiguredAcceptHeaderIsKept) {
  server_->serve_bytes("/accept/setup.exe", installer_);
  auto update = update_for("/accept/setup.exe", key_->sign(installer_, "version:1.0.0"));
  // A configured accept header replaces that default.
  update.headers = {{"accept", "application/x-msdownload"}};
  ASSERT_TRUE(download(update, settings()));
  EXPECT_EQ(server_->requests().back()["headers"]["accept"], "application/x-msdownload");
}

TEST_F(Download, FailedStatusesAndRequests) {
  server_->route("/status/404", status(404));
  server_->route("/status/599", status(599));
  // The redirect is followed to /status/404, so the reported status is that of the final answer.
  server_->route("/status/302", [] {
    Route r = status(302);
    r.headers = {{"Location", "/status/404"}};
    return r;
  }());
  const std::string signature = key_->sign(installer_, "version:1.0.0");
  // 599 gets the unknown-status text, and the unreachable address fails before any status arrives.
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {server_->origin() + "/status/404", "`Download request failed with status: 404 Not Found`"},
      {server_->origin() + "/status/302", "`Download request failed with status: 404 Not Found`"},
      {server_->origin() + "/status/599",
       "`Download request failed with status: 599 <unknown status code>`"},
      {"https://127.0.0.1:1/setup.exe",
       "error sending request for url (https://127.0.0.1:1/setup.exe)"},
  };
  for (const auto& c : cases) {
    // The path is empty and the case's full URL then replaces the address, so the unreachable host
    // can be used.
    Update update = update_for("", signature);
    update.download_url = c.url;
    const auto downloaded = download(update, settings());
    ASSERT_FALSE(downloaded) << c.url;
    EXPECT_EQ(downloaded.error(), c.error) << c.url;
  }
}

TEST_F(Download, UnverifiedInstallersAreRefused) {
  server_->serve_bytes("/bad/setup.exe", installer_);
  auto tampered = installer_;
  // Flipping one bit at offset 1000 gives different bytes to sign, while the server keeps serving
  // the original.
  tampered[1000] ^= 0x20;
  // The cases in turn are: a signature by the other key, one over the tampered bytes, one naming
  // version 2.0.0 against the announced 1.0.0, and one whose text has no version field. The last
  // is text that isn't base64, where symbol 32 is the space at index 3.
  const struct {
    std::string signature;
    std::string error;
  } cases[] = {
      {other_key_->sign(installer_, "version:1.0.0"),
       "The signature was created with a different key than the one provided"},
      {key_->sign(tampered, "version:1.0.0"), "The signature verification failed"},
      {key_->sign(installer_, "version:2.0.0"),
       "The update was signed for version 2.0.0 but the update endpoint announced version 1.0.0. "
       "The endpoint response may have been tampered with to force installing a different "
       "release."},
      {key_->sign(installer_, "timestamp:1\tfile:setup.exe"),
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
      {"not base64!", "Invalid symbol 32, offset 3."},
  };
  for (const auto& c : cases) {
    const auto downloaded = download(update_for("/bad/setup.exe", c.signature), settings());
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), c.error);
  }
}

// The installer's hash is built on another thread while the body arrives (pre-hashed
// form) or the whole body is checked at the end (legacy form): both give the verdict of
// a check over the whole body, for bodies that end before, inside and after the pieces
// in which the hash follows the download.
TEST_F(Download, EveryBodyIsCheckedWhole) {
  // An empty body, the 300002-byte installer, and 3145735 bytes.
  const std::vector<std::uint8_t> bodies[] = {
      {},
      installer_,
      bytes_of("MZ" + std::string((std::size_t{3} << 20) + 5, 'b')),
  };
  for (std::size_t i = 0; i < std::size(bodies); ++i) {
    const std::string path = "/whole/" + std::to_string(i);
    server_->serve_bytes(path, bodies[i]);
    auto tampered = bodies[i];
    // One extra byte gives bytes other than those served, so a signature over them must fail in
    // both forms.
    tampered.push_back('!');
    for (const bool legacy : {false, true}) {
      const auto downloaded =
          download(update_for(path, key_->sign(bodies[i], "version:1.0.0", legacy)), settings());
      ASSERT_TRUE(downloaded) << i << " " << legacy << ": " << downloaded.error();
      EXPECT_EQ(std::vector(downloaded->bytes().begin(), downloaded->bytes().end()), bodies[i]);

      const auto refused =
          download(update_for(path, key_->sign(tampered, "version:1.0.0", legacy)), settings());
      ASSERT_FALSE(refused) << i << " " << legacy;
      EXPECT_EQ(refused.error(), "The signature verification failed");
    }
  }
}

TEST_F(Download, BodyThatEndsEarlyIsABodyError) {
  // 3145730 bytes, served from a file; each route's cut is 0, 1000, or one less than the size.
  const auto installer = bytes_of("MZ" + std::string(std::size_t{3} << 20, 'e'));
  updates_test::write_file(server_->folder() / "early.exe", installer);
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1000}, installer.size() - 1}) {
    const std::string path = "/early/" + std::to_string(cut);
    Route route;
    route.file = "early.exe";
    route.cut = cut;
    server_->route(path, route);
    for (const bool legacy : {false, true}) {
      const auto downloaded =
          download(update_for(path, key_->sign(installer, "version:1.0.0", legacy)), settings());
      ASSERT_FALSE(downloaded) << cut << " " << legacy;
      // A short body is reported as a body error, not as a failed signature, in both forms.
      EXPECT_EQ(downloaded.error(),
                "request or response body error for url (" + server_->origin() + path + ")");
    }
  }
}

TEST_F(Download, AStallingDownloadFailsAndASteadyOneGoesOn) {
  // A byte every 100 ms: a signed installer whole after four seconds, well within the
  // deadline, but far less than a stall window asks for.
  const auto small = bytes_of("MZ" + std::string(38, 't'));
  Route trickled;
  trickled.body = std::string(small.begin(), small.end());
  trickled.trickle = 0.1;
  server_->route("/stalling/setup.exe", trickled);
  auto stalling = settings();
  // The stalled download fails with the same body-error text as a body that was cut off.
  stalling.stall_window = std::chrono::seconds(1);
  const auto stalled =
      download(update_for("/stalling/setup.exe", key_->sign(small, "version:1.0.0")), stalling);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "request or response body error for url (" + server_->origin() +
                                 "/stalling/setup.exe)");

  // 8 KiB every 100 ms for about four seconds: slow, but each window brings plenty.
  updates_test::write_file(server_->folder() / "steady.exe", installer_);
  Route steady;
  steady.file = "steady.exe";
  steady.pace = 0.1;
  server_->route("/steady/setup.exe", steady);
  auto patient = settings();
  // At 8 KiB per 100 ms, each 2 s window brings about 160 KiB.
  patient.stall_window = std::chrono::seconds(2);
  const auto downloaded =
      download(update_for("/steady/setup.exe", key_->sign(installer_, "version:1.0.0")), patient);
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(std::vector(downloaded->bytes().begin(), downloaded->bytes().end()), installer_);
}

TEST_F(Download, InstallerPastTheLimitIsABodyError) {
  server_->serve_bytes("/huge/setup.exe", installer_);
  auto limited = settings();
  // A limit one byte below the installer's size fails as a body error, while a limit equal to the
  // size passes, so the limit is inclusive.
  limited.limit = installer_.size() - 1;
  const auto downloaded =
      download(update_for("/huge/setup.exe", key_->sign(installer_, "version:1.0.0")), limited);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(),
            "request or response body error for url (" + server_->origin() + "/huge/setup.exe)");
  limited.limit = installer_.size();
  EXPECT_TRUE(
      download(update_for("/huge/setup.exe", key_->sign(installer_, "version:1.0.0")), limited));
}

}  // namespace
}  // namespace halvorine::updates
