/*
 * Tests the release check against a loopback HTTPS UpdateServer shared by the suite. A test routes
 * paths on the server, then calls check with one or more endpoint URLs and CheckerSettings for
 * current version 0.1.0. It reads the result as an error, as no update, or as an Update filled
 * from the manifest and the settings. The cases cover placeholders and request headers, how the
 * walk over endpoints goes on or stops, platform choice and version order, the builder's endpoint
 * rules, certificate checks, slow answers and an oversized body.
 */
#include "updates/checker.hpp"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "release_walk.hpp"
#include "support/support.hpp"

namespace halvorine::updates {
namespace {

using updates_test::Route;
using updates_test::UpdateServer;

// The error kept when every endpoint answered, none gave a release, and no request or parse error
// happened along the way.
constexpr const char* kNoManifest = "Could not fetch a valid release JSON from the remote";
// Nothing listens on port 1 of the loopback interface.
constexpr const char* kUnreachable = "https://127.0.0.1:1/latest.json";

Route json_route(const std::string& body, int status = 200) {
  Route route;
  route.status = status;
  route.body = body;
  route.headers = {{"Content-Type", "application/json"}};
  return route;
}

Route status_route(int status) {
  Route route;
  route.status = status;
  return route;
}

// platforms is spliced in as raw JSON text, so callers pass an object, such as one built from
// entry().
std::string manifest(const std::string& version, const std::string& platforms) {
  return R"({"version": ")" + version + R"(", "notes": "n", "pub_date": "2026-01-01T00:00:00Z",)" +
         R"( "platforms": )" + platforms + "}";
}

std::string entry(const std::string& url, const std::string& signature = "c2ln") {
  return R"({"url": ")" + url + R"(", "signature": ")" + signature + R"("})";
}

// One server for the suite; each test uses paths of its own.
class ReleaseCheck : public ::testing::Test {
 protected:
  // The server is made once and deleted after the last test, so routes and the request log persist
  // across tests, and asked() also sees earlier tests' requests.
  static void SetUpTestSuite() { server_ = new UpdateServer(); }
  static void TearDownTestSuite() { delete server_; }

  static std::string at(const std::string& path) { return server_->origin() + path; }

  // Fields set here reappear in the returned Update; NewerReleaseGivesTheUpdateRecord checks
  // product_name, install_mode and process_args.
  static CheckerSettings settings(std::string current = "0.1.0") {
    CheckerSettings s;
    s.updater.pubkey = "key";
    s.updater.require_signed_version = true;
    s.updater.install_mode = InstallMode::Passive;
    s.product_name = "Halvorine";
    s.current_version = std::move(current);
    s.process_args = {"--flag"};
    return s;
  }

  static base::Result<std::optional<Update>> check(const std::vector<std::string>& endpoints,
                                                   CheckerSettings s = settings()) {
    return test::check_endpoints(endpoints, std::move(s));
  }

  static bool asked(const std::string& path) {
    for (const auto& request : server_->requests()) {
      if (request["path"] == path) return true;
    }
    return false;
  }

  static inline UpdateServer* server_ = nullptr;
};

TEST_F(ReleaseCheck, NewerReleaseGivesTheUpdateRecord) {
  const std::string body =
      manifest("v1.0.0", "{\"windows-x86_64-nsis\": " + entry("https://d.example/s.exe") + "}");
  server_->route("/newer/latest.json", json_route(body));
  const auto update = check({at("/newer/latest.json")});
  ASSERT_TRUE(update) << update.error();
  ASSERT_TRUE(*update);
  const Update& u = **update;
  // The manifest's v1.0.0 comes back without its leading v.
  EXPECT_EQ(u.version, "1.0.0");
  EXPECT_EQ(u.product_name, "Halvorine");
  EXPECT_EQ(u.download_url, "https://d.example/s.exe");
  EXPECT_EQ(u.signature, "c2ln");
  EXPECT_EQ(u.notes, "n");
  EXPECT_EQ(u.pub_date, "2026-01-01T00:00:00Z");
  // raw_json holds the whole parsed body, not just the chosen platform entry.
  EXPECT_EQ(u.raw_json, nlohmann::json::parse(body));
  EXPECT_EQ(u.install_mode, InstallMode::Passive);
  EXPECT_EQ(u.process_args, std::vector<std::string>{"--flag"});
  EXPECT_FALSE(u.relaunch);
}

TEST_F(ReleaseCheck, RequestHeadersAndPlaceholders) {
  // The + of 0.1.0+b.1 is percent-encoded as %2B when filled into the path, so the route uses that
  // form; its 204 means no update.
  server_->route("/windows/x86_64/0.1.0%2Bb.1/latest.json", status_route(204));
  const auto update = check({at("/{{target}}/{{arch}}/{{current_version}}/"
                                "latest.json?kind={{bundle_type}}&t={{target}}")},
                            settings("0.1.0+b.1"));
  ASSERT_TRUE(update) << update.error();
  EXPECT_FALSE(*update);
  const auto requests = server_->requests();
  const auto& request = requests.back();
  // Each placeholder is filled wherever it appears, in the query as well as the path; target is
  // filled twice here.
  EXPECT_EQ(request["target"], "/windows/x86_64/0.1.0%2Bb.1/latest.json?kind=nsis&t=windows");
  EXPECT_EQ(request["headers"]["accept"], "application/json");
  EXPECT_EQ(request["headers"]["user-agent"], user_agent());
  EXPECT_EQ(user_agent(), "weft-updater/0.1.0");
}

TEST_F(ReleaseCheck, EndpointWalk) {
  const std::string valid =
      manifest("1.0.0", "{\"windows-x86_64\": " + entry("https://d.example/walk.exe") + "}");
  server_->route("/walk/500", json_route("{}", 500));
  server_->route("/walk/valid", json_route(valid));
  server_->route("/walk/204", status_route(204));
  server_->route("/walk/201", json_route(valid, 201));
  server_->route("/walk/404", status_route(404));
  server_->route("/walk/304", status_route(304));
  server_->route("/walk/html", json_route("<!doctype html><p>hi</p>"));
  server_->route("/walk/empty", json_route(""));
  server_->route("/walk/no-version", json_route(R"({"platforms": {}})"));
  server_->route("/walk/twice", json_route(R"({"version": "1.0.0", "name": "1.0.0"})"));
  server_->route("/walk/array", json_route("[1, 2]"));

  // Each case lists the endpoints, the expected error (empty for success) and whether an update
  // comes back. A 500, 404 or 304, or an unreachable endpoint, sends the walk on. A 201 with a
  // manifest counts as found, a 204 ends the walk with no update, and a manifest without a version
  // is skipped. When nothing is found, the error left is the last request or parse error seen:
  // unreachable then 404 keeps the connection error, and no-version then 404 keeps the
  // missing-field text. kNoManifest appears only when there was no such error.
  const test::WalkCase cases[] = {
      {{at("/walk/500"), at("/walk/valid")}, "", true},
      {{at("/walk/304"), at("/walk/201")}, "", true},
      {{kUnreachable, at("/walk/204")}, "", false},
      {{at("/walk/no-version"), at("/walk/204"), at("/walk/valid")}, "", false},
      {{kUnreachable, at("/walk/404")},
       std::string("error sending request for url (") + kUnreachable + ")",
       false},
      {{at("/walk/404"), at("/walk/404")}, kNoManifest, false},
      {{at("/walk/500")}, kNoManifest, false},
      {{at("/walk/html"), at("/walk/valid")},
       "error decoding response body for url (" + at("/walk/html") + ")",
       false},
      {{at("/walk/empty"), at("/walk/valid")},
       "error decoding response body for url (" + at("/walk/empty") + ")",
       false},
      {{at("/walk/no-version"), at("/walk/404")}, "missing field `version`", false},
      {{at("/walk/no-version"), at("/walk/valid")}, "", true},
      {{at("/walk/no-version"), at("/walk/twice")}, "duplicate field `version`", false},
      {{at("/walk/twice"), kUnreachable},
       std::string("error sending request for url (") + kUnreachable + ")",
       false},
      {{at("/walk/array")},
       "invalid length 2, expected struct InnerRemoteRelease with 6 elements",
       false},
  };
  for (const auto& c : cases) {
    test::expect_walk(check(c.endpoints), c, c.endpoints.front() + " ...");
  }
}

TEST_F(ReleaseCheck, NonJsonAnswerStopsTheWalk) {
  server_->route("/stop/html", json_route("<html>"));
  server_->route("/stop/second", status_route(204));
  // The HTML body ends the walk with an error, so the endpoint after it, which would answer 204,
  // is never asked.
  EXPECT_FALSE(check({at("/stop/html"), at("/stop/second")}));
  EXPECT_TRUE(asked("/stop/html"));
  EXPECT_FALSE(asked("/stop/second"));
}

TEST_F(ReleaseCheck, PlatformChoiceAndVersionOrder) {
  const std::string nsis = entry("https://d.example/nsis.exe");
  const std::string plain = entry("https://d.example/plain.exe");
  const std::string other = entry("https://d.example/other");
  const std::string fallback_error =
      "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
      "in the response `platforms` object";
  // The nsis key wins over plain windows-x86_64 when both appear. With neither, the fallback error
  // names both, even when the version is not newer. A version at or below 0.1.0 gives no update,
  // 0.1.0-rc.1 included, while 0.1.0+1 and vv0.2.0 count as newer. A top-level url and signature
  // serve when platforms is absent, but an empty platforms object is still searched and fails.
  const struct {
    std::string body;
    std::string error;
    std::optional<std::string> url;  // the installer of the update, if any
  } cases[] = {
      {manifest("1.0.0",
                "{\"windows-x86_64\": " + plain + ", \"windows-x86_64-nsis\": " + nsis + "}"),
       "", "https://d.example/nsis.exe"},
      {manifest("1.0.0", "{\"windows-x86_64\": " + plain + "}"), "", "https://d.example/plain.exe"},
      {manifest("1.0.0", "{\"linux-x86_64\": " + other + "}"), fallback_error, std::nullopt},
      {manifest("0.1.0", "{\"darwin-aarch64\": " + other + "}"), fallback_error, std::nullopt},
      {manifest("0.0.9", "{\"windows-x86_64\": " + plain + "}"), "", std::nullopt},
      {manifest("0.1.0", "{\"windows-x86_64\": " + plain + "}"), "", std::nullopt},
      {manifest("0.1.0-rc.1", "{\"windows-x86_64\": " + plain + "}"), "", std::nullopt},
      {manifest("0.1.0+1", "{\"windows-x86_64\": " + plain + "}"), "",
       "https://d.example/plain.exe"},
      {manifest("vv0.2.0", "{\"windows-x86_64\": " + plain + "}"), "",
       "https://d.example/plain.exe"},
      {R"({"version": "2.0.0", "url": "https://d.example/top.exe", "signature": "c2ln"})", "",
       "https://d.example/top.exe"},
      {R"({"version": "2.0.0", "platforms": {}, "url": "https://d.example/top.exe",
           "signature": "c2ln"})",
       fallback_error, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh path per case, since routes stay on the shared server.
    const std::string path = "/platforms/" + std::to_string(n++);
    server_->route(path, json_route(c.body));
    const auto update = check({at(path)});
    if (!c.error.empty()) {
      ASSERT_FALSE(update) << c.body;
      EXPECT_EQ(update.error(), c.error) << c.body;
      continue;
    }
    ASSERT_TRUE(update) << c.body << ": " << update.error();
    ASSERT_EQ(update->has_value(), c.url.has_value()) << c.body;
    if (c.url) {
      EXPECT_EQ((*update)->download_url, *c.url) << c.body;
    }
  }
}

TEST_F(ReleaseCheck, SecureProtocolAndEndpointsRequired) {
  CheckerBuilder builder(settings());
  // endpoints() refuses the whole list because one URL is http, which leaves the builder without
  // endpoints, so build() fails next.
  EXPECT_EQ(builder
                .endpoints(
                    {*url::Url::parse("https://a.example/"), *url::Url::parse("http://b.example/")})
                .error(),
            "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_EQ(std::move(builder).build().error(), "Updater does not have any endpoints set.");

  auto insecure = settings();
  // insecure_transport lets the same http endpoint through, and build succeeds.
  insecure.updater.insecure_transport = true;
  CheckerBuilder allowed(insecure);
  EXPECT_TRUE(allowed.endpoints({*url::Url::parse("http://b.example/")}));
  EXPECT_TRUE(std::move(allowed).build());
}

TEST_F(ReleaseCheck, UntrustedCertificateIsAFailedRequest) {
  server_->route("/trusted", status_route(204));
  // With an empty file as SSL_CERT_FILE, the client has no certificate to verify the test server
  // against, so the handshake fails and reads as a request error. The variable is restored before
  // the asserts, and the last line shows the same route works again.
  const std::string trusted = std::getenv("SSL_CERT_FILE");
  ::setenv("SSL_CERT_FILE", "/dev/null", 1);
  const auto update = check({at("/trusted")});
  ::setenv("SSL_CERT_FILE", trusted.c_str(), 1);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "error sending request for url (" + at("/trusted") + ")");
  EXPECT_TRUE(check({at("/trusted")}));
}

TEST_F(ReleaseCheck, AnswerThatRunsOutOfTimeSendsTheWalkOn) {
  const std::string valid =
      manifest("1.0.0", "{\"windows-x86_64\": " + entry("https://d.example/late.exe") + "}");
  Route late = json_route(valid);
  // The route waits 5 s before answering, past the 1 s timeout, so the slow endpoint fails and the
  // walk reaches the valid one.
  late.stall = 5;
  server_->route("/late/slow", late);
  server_->route("/late/valid", json_route(valid));
  auto quick = settings();
  quick.timeout = std::chrono::seconds(1);
  const auto update = check({at("/late/slow"), at("/late/valid")}, quick);
  ASSERT_TRUE(update) << update.error();
  ASSERT_TRUE(update->has_value());
  EXPECT_TRUE(asked("/late/valid"));
  // Alone, its failure is the one remembered.
  const auto alone = check({at("/late/slow")}, quick);
  ASSERT_FALSE(alone);
  // A timeout is reported with the body-error text.
  EXPECT_EQ(alone.error(), "request or response body error for url (" + at("/late/slow") + ")");
}

TEST_F(ReleaseCheck, AnswerThatTricklesSendsTheWalkOn) {
  // A byte every 50 ms: the whole manifest in about ten seconds, well within the
  // deadline, and far less than a stall window asks for.
  Route trickled = json_route(
      manifest("1.0.0", "{\"windows-x86_64\": " + entry("https://d.example/trickled.exe") + "}"));
  trickled.trickle = 0.05;
  server_->route("/trickle/slow", trickled);
  server_->route("/trickle/valid",
                 json_route(manifest("1.0.0", "{\"windows-x86_64\": " +
                                                  entry("https://d.example/valid.exe") + "}")));
  auto stalling = settings();
  // With a 1 s window the trickled body is given up on; the installer URL differs between the two
  // routes, so it shows that the second endpoint supplied the update.
  stalling.stall_window = std::chrono::seconds(1);
  const auto update = check({at("/trickle/slow"), at("/trickle/valid")}, stalling);
  ASSERT_TRUE(update) << update.error();
  ASSERT_TRUE(update->has_value());
  EXPECT_EQ((*update)->download_url, "https://d.example/valid.exe");
  // Alone, its failure is the one remembered: the client's text for a body that broke off.
  const auto alone = check({at("/trickle/slow")}, stalling);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error(), "request or response body error for url (" + at("/trickle/slow") + ")");
}

TEST_F(ReleaseCheck, OversizedManifestIsABodyError) {
  // Nine MiB of spaces in brackets is valid JSON, so the refusal comes from the size and is
  // reported like a broken body.
  server_->route("/big", json_route("[" + std::string(9 * 1024 * 1024, ' ') + "]"));
  const auto update = check({at("/big")});
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "request or response body error for url (" + at("/big") + ")");
}

TEST(FillPlaceholders, EncodedAndPlainForms) {
  // Placeholders in braces and in percent-encoded braces are both filled, and the version is
  // percent-encoded: byte \x01 becomes %01, + becomes %2B and bytes \xc3\xa9 become %C3%A9, while
  // digits, dots and - stay as they are.
  EXPECT_EQ(fill_placeholders("https://u/%7B%7Btarget%7D%7D/{{arch}}/%7B%7Bbundle_type%7D%7D?"
                              "v={{current_version}}&v2=%7B%7Bcurrent_version%7D%7D",
                              "1.0.0-\x01+\xc3\xa9"),
            "https://u/windows/x86_64/nsis?v=1.0.0-%01%2B%C3%A9&v2=1.0.0-%01%2B%C3%A9");
  // An unknown placeholder stays as written.
  EXPECT_EQ(fill_placeholders("https://u/{{unknown}}", "1.0.0"), "https://u/{{unknown}}");
}

}  // namespace
}  // namespace halvorine::updates
