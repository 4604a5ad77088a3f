// The release check against an update server that answers to harm: documents shaped to
// exhaust the reader, redirects that leave https, endpoints that can't be asked.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.hpp"
#include "release_walk.hpp"
#include "support/support.hpp"
#include "updates/checker.hpp"
#include "updates/download.hpp"

namespace halvorine::updates {
namespace {

using updates_test::Route;
using updates_test::UpdateServer;

// Serves `body` with a JSON content type; every other `Route` field keeps its default.
Route json_route(const std::string& body) {
  Route route;
  route.body = body;
  route.headers = {{"Content-Type", "application/json"}};
  return route;
}

// The result is an array nested `depth` levels deep, for example nested(2) is "[[]]".
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A newer release for this platform, with `extra` as one more key.
std::string manifest_with(const std::string& extra) {
  // The outer object adds one level, so an extra of nested(n) makes a document n + 1 levels deep.
  return R"({"version": "9.9.9", "url": "https://d.example/s.exe", "signature": "c2ln", "extra": )" +
         extra + "}";
}

class HostileServer : public ::testing::Test {
 protected:
  // One server serves the whole suite, so routes added by one test stay registered for the tests
  // after it.
  static void SetUpTestSuite() { server_ = new UpdateServer(); }
  static void TearDownTestSuite() { delete server_; }

  static std::string at(const std::string& path) { return server_->origin() + path; }

  // The current version "0.1.0" makes the "9.9.9" manifests count as newer; `insecure` is passed
  // to `updater.insecure_transport`.
  static base::Result<std::optional<Update>> check(const std::vector<std::string>& endpoints,
                                                   bool insecure = false) {
    CheckerSettings settings;
    settings.current_version = "0.1.0";
    settings.updater.insecure_transport = insecure;
    return test::check_endpoints(endpoints, std::move(settings));
  }

  static inline UpdateServer* server_ = nullptr;
};

// nested(kMaxDepth - 1) inside the manifest object reaches exactly kMaxDepth levels and is
// accepted; one level more, or a depth of hundreds of thousands, must come back as the decoding
// error with the URL. A nesting under "platforms" is refused the same way.
TEST_F(HostileServer, NestingPastTheLimitIsNoJson) {
  const struct {
    std::string path;
    std::string body;
    bool update;  // else the decoding error
  } cases[] = {
      {"/deep/at-limit", manifest_with(nested(json::kMaxDepth - 1)), true},
      {"/deep/one-more", manifest_with(nested(json::kMaxDepth)), false},
      {"/deep/300k", manifest_with(nested(300'000)), false},
      {"/deep/platforms",
       R"({"version": "9.9.9", "platforms": {"windows-x86_64": )" + nested(200'000) + "}}", false},
  };
  for (const auto& c : cases) {
    server_->route(c.path, json_route(c.body));
    const auto update = check({at(c.path)});
    if (c.update) {
      ASSERT_TRUE(update) << c.path << ": " << update.error();
      ASSERT_TRUE(update->has_value()) << c.path;
      EXPECT_EQ((*update)->raw_json, nlohmann::json::parse(c.body)) << c.path;
    } else {
      ASSERT_FALSE(update) << c.path;
      EXPECT_EQ(update.error(), "error decoding response body for url (" + at(c.path) + ")");
    }
  }
}

// The limit is 1024 × 1024 = 1048576 bytes. The manifest padded with spaces to exactly that size
// is read, while one byte more fails as a body error, not a decoding error.
TEST_F(HostileServer, ManifestsEndAtOneMebibyte) {
  const std::string valid = manifest_with("null");
  const std::size_t limit = 1024 * 1024;
  server_->route("/size/at-limit", json_route(valid + std::string(limit - valid.size(), ' ')));
  server_->route("/size/past", json_route(valid + std::string(limit - valid.size() + 1, ' ')));
  const auto at_limit = check({at("/size/at-limit")});
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_TRUE(at_limit->has_value());
  const auto past = check({at("/size/past")});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "request or response body error for url (" + at("/size/past") + ")");
}

TEST_F(HostileServer, ARequestThatCantBeMadeIsRememberedAndTheWalkGoesOn) {
  const std::string unusable = "ftp://127.0.0.1/latest.json";
  const std::string builder_error = "builder error for url (" + unusable + ")";
  server_->route("/builder/valid", json_route(manifest_with("null")));
  Route status;
  status.status = 204;
  server_->route("/builder/204", status);
  status.status = 404;
  server_->route("/builder/404", status);
  // Each case lists the endpoints, the error the walk reports ("" for none) and whether an update
  // is found. After the ftp URL fails, a valid manifest wins, a 204 ends the walk with no update
  // and no error, and a 404 leaves the remembered builder error as the result.
  const test::WalkCase cases[] = {
      {{unusable, at("/builder/valid")}, "", true},
      {{unusable, at("/builder/204")}, "", false},
      {{unusable, at("/builder/404")}, builder_error, false},
      {{unusable}, builder_error, false},
  };
  for (const auto& c : cases) {
    test::expect_walk(check(c.endpoints, /*insecure=*/true), c, c.endpoints.back());
  }
}

TEST_F(HostileServer, OnlyTheManifestKeepsToHttps) {
  UpdateServer plain(/*tls=*/false);
  const updates_test::MinisignKey key;
  const auto installer = updates_test::bytes_of("MZ signed installer");
  plain.route("/latest.json", json_route(manifest_with("null")));
  plain.serve_bytes("/installer.exe", installer);
  Route to_plain;
  to_plain.status = 302;
  to_plain.headers = {{"Location", plain.origin() + "/latest.json"}};
  server_->route("/to-plain/latest.json", to_plain);
  to_plain.headers = {{"Location", plain.origin() + "/installer.exe"}};
  server_->route("/to-plain/installer.exe", to_plain);

  // The manifest's redirect from https to plain http is refused.
  const auto update = check({at("/to-plain/latest.json")});
  ASSERT_FALSE(update) << "an update came over http";
  EXPECT_EQ(update.error(),
            "error following redirect for url (" + at("/to-plain/latest.json") + ")");
  // The refusal happens before any request reaches the plain server.
  EXPECT_TRUE(plain.requests().empty());

  // The installer's signature vouches for it, whatever carried it.
  Update offered;
  offered.version = "9.9.9";
  offered.download_url = at("/to-plain/installer.exe");
  // The signed text names the same version as `offered.version`, and `require_signed_version` is
  // on.
  offered.signature = key.sign(installer, "version:9.9.9");
  DownloadSettings settings;
  settings.updater.pubkey = key.pubkey_base64();
  settings.updater.require_signed_version = true;
  const auto downloaded = download(offered, settings);
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(std::vector(downloaded->bytes().begin(), downloaded->bytes().end()), installer);
  // Exactly one plain request was made, for the installer, so following that redirect is the only
  // way the bytes can have arrived.
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_EQ(plain.requests()[0]["path"], "/installer.exe");
}

}  // namespace
}  // namespace halvorine::updates
