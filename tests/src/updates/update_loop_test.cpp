// The update task on the headless backend's manual clock, against the loopback
// HTTPS update server, with installers signed by the `minisign` program.
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app.hpp"
#include "support/signed_releases.hpp"
#include "support/support.hpp"
#include "test_support/files.hpp"
#include "updates/update_checks.hpp"

namespace halvorine::updates {
namespace {

using updates_test::AppOptions;
using updates_test::Folder;
using updates_test::HeadlessApp;
using updates_test::Route;

// The exact script a window runs when an update is announced; events() counts how many of a
// window's scripts equal it.
const std::string kUpdateEvent = updates_test::event_script("halvorine-app:update");

class UpdateLoop : public updates_test::SignedReleases {
 protected:
  // Clears the override and channel variables so that each test starts only from the settings it
  // passes to start().
  void SetUp() override {
    ::unsetenv(updates_test::kOverrideVariable);
    ::unsetenv("HALVORINE_UPDATE_CHANNEL");
    // Each test gets its own path prefix on the update server, e.g. "/t3" for the third test to
    // run, so requests() counts only this test's requests and its routes don't collide with those
    // of other tests.
    static int tests = 0;
    prefix_ = "/t" + std::to_string(++tests);
  }
  // Several tests set the override with setenv, and an environment change outlives the test, so it
  // is cleared again here.
  void TearDown() override { ::unsetenv(updates_test::kOverrideVariable); }

  // The manifest URL that publish() and answer() route and that updater() names by default.
  std::string endpoint() const {
    return server_->origin() + prefix_ + "/desktop/stable/latest.json";
  }
  // Updater settings with this fixture's public key and with a signed version required; tests pass
  // odd endpoint arrays, such as a number or none at all, to reach the settings failures.
  nlohmann::json updater(nlohmann::json endpoints) const {
    return {{"dangerousInsecureTransportProtocol", false},
            {"endpoints", std::move(endpoints)},
            {"pubkey", key_->pubkey_base64()},
            {"requireSignedVersion", true},
            {"windows", {{"installMode", "passive"}}}};
  }
  nlohmann::json updater() const { return updater(nlohmann::json::array({endpoint()})); }

  // Publishes `version` with `installer` under this test's prefix, signed as given.
  void publish(const std::string& version, const std::vector<std::uint8_t>& installer,
               const std::string& signature) const {
    // The installer is served under the same prefix as the manifest, so a pass that finds a
    // release makes two requests: the manifest, then the installer.
    server_->serve_bytes(prefix_ + "/setup.zip", installer);
    Route manifest;
    manifest.body =
        nlohmann::json{
            {"version", version},
            {"platforms",
             {{"windows-x86_64-nsis",
               {{"url", server_->origin() + prefix_ + "/setup.zip"}, {"signature", signature}}}}}}
            .dump();
    server_->route(prefix_ + "/desktop/stable/latest.json", manifest);
  }
  void publish_signed(const std::string& version) const {
    // The version goes into the signature's trusted comment; the first test publishes "v1.0.0" and
    // expects ready() to report "1.0.0".
    publish(version, installer_, key_->sign(installer_, "timestamp:1\tversion:" + version));
  }
  // Replaces the manifest route with a bare status and body, e.g. 204 for no update or 404 for a
  // failed fetch, and serves no installer.
  void answer(int status, const std::string& body = "") const {
    Route route;
    route.status = status;
    route.body = body;
    server_->route(prefix_ + "/desktop/stable/latest.json", route);
  }

  // Running until idle lets the first pass, from fetch to store, finish before the test checks
  // anything; with_log false leaves log_path unset.
  std::unique_ptr<HeadlessApp> start(nlohmann::json settings, bool with_log = true) {
    AppOptions options;
    options.updater = std::move(settings);
    if (with_log) options.log_path = log_dir_ / "logs" / "app.log";
    options.pages = {{"main", "https://site.test/dashboard"},
                     {"start", weft::asset_url("index.html")}};
    auto app = std::make_unique<HeadlessApp>(std::move(options));
    app->backend().run_until_idle();
    return app;
  }

  // Only paths under this test's prefix count, so requests made by other tests never change the
  // numbers asserted here.
  std::size_t requests() const {
    std::size_t count = 0;
    for (const auto& request : server_->requests()) {
      if (request["path"].get<std::string>().starts_with(prefix_ + "/")) ++count;
    }
    return count;
  }
  static std::size_t events(HeadlessApp& app, const std::string& label) {
    const auto& scripts = app.backend().window(label).scripts;
    return static_cast<std::size_t>(std::count(scripts.begin(), scripts.end(), kUpdateEvent));
  }

  // A zip holding a setup.exe script; publish_signed() signs exactly these bytes.
  const std::vector<std::uint8_t> installer_ =
      updates_test::make_zip({{"setup.exe", "#!/bin/sh\nexit 0\n"}});
  std::string prefix_;
  Folder log_dir_;
};

TEST_F(UpdateLoop, FirstPassDownloadsVerifiesStoresAndAnnounces) {
  publish_signed("v1.0.0");
  auto app = start(updater());
  EXPECT_EQ(app->desktop().update.ready(), "1.0.0");
  EXPECT_EQ(app->log_messages(),
            std::vector<std::string>{"app updates: 1.0.0 downloaded, installs on restart"});
  EXPECT_EQ(events(*app, "main"), 1u);
  EXPECT_EQ(events(*app, "start"), 0u);  // the start page is not a Site page
  // The manifest and the installer.
  EXPECT_EQ(requests(), 2u);
}

TEST_F(UpdateLoop, WaitingUpdateSuspendsChecking) {
  publish_signed("1.0.0");
  auto app = start(updater());
  ASSERT_EQ(app->desktop().update.ready(), "1.0.0");
  publish_signed("2.0.0");
  // Three more intervals pass while 1.0.0 waits, and 2.0.0 is never fetched: no request, no new
  // log line, the same ready version.
  for (int pass = 0; pass < 3; ++pass) app->backend().advance(kCheckInterval);
  EXPECT_EQ(requests(), 2u);
  EXPECT_EQ(app->log_messages().size(), 1u);
  EXPECT_EQ(app->desktop().update.ready(), "1.0.0");
}

TEST_F(UpdateLoop, PassesAreSixHoursApart) {
  answer(204);
  auto app = start(updater());
  // The first pass runs at start; one second short of the interval no second pass has come.
  EXPECT_EQ(requests(), 1u);
  app->backend().advance(kCheckInterval - std::chrono::seconds(1));
  EXPECT_EQ(requests(), 1u);
  app->backend().advance(std::chrono::seconds(1));
  EXPECT_EQ(requests(), 2u);
  EXPECT_TRUE(app->log_messages().empty());  // no update: no line

  // A failed pass waits just as long, and the next one finds the release.
  answer(404);
  app->backend().advance(kCheckInterval);
  EXPECT_EQ(requests(), 3u);
  publish_signed("1.0.0");
  // The failed pass at the third request also waits the whole interval before the next pass.
  app->backend().advance(kCheckInterval - std::chrono::seconds(1));
  EXPECT_EQ(requests(), 3u);
  app->backend().advance(std::chrono::seconds(1));
  EXPECT_EQ(
      app->log_messages(),
      (std::vector<std::string>{"app updates: Could not fetch a valid release JSON from the remote",
                                "app updates: 1.0.0 downloaded, installs on restart"}));
  EXPECT_EQ(app->desktop().update.ready(), "1.0.0");
}

TEST_F(UpdateLoop, HostileAnswersEndThePassWithTheirTextAndStoreNothing) {
  const std::string url = server_->origin() + prefix_;
  auto tampered = installer_;
  // Flipping the low bit of the middle byte makes the served installer differ from the bytes that
  // case signs.
  tampered[tampered.size() / 2] ^= 1;
  struct Case {
    std::string name;
    std::function<void()> serve;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"html", [&] { answer(200, "<html>not json</html>"); },
       "error decoding response body for url (" + endpoint() + ")"},
      {"not a manifest", [&] { answer(200, R"({"versions": "1.0.0"})"); },
       "missing field `version`"},
      {"wrong key",
       [&] { publish("1.0.0", installer_, other_key_->sign(installer_, "version:1.0.0")); },
       "The signature was created with a different key than the one provided"},
      {"tampered installer",
       [&] { publish("1.0.0", tampered, key_->sign(installer_, "version:1.0.0")); },
       "The signature verification failed"},
      {"other version",
       [&] { publish("1.0.0", installer_, key_->sign(installer_, "version:0.9.0")); },
       "The update was signed for version 0.9.0 but the update endpoint announced version "
       "1.0.0. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"no signed version",
       [&] { publish("1.0.0", installer_, key_->sign(installer_, "timestamp:1")); },
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
      {"garbage signature", [&] { publish("1.0.0", installer_, "%%%"); },
       "Invalid symbol 37, offset 0."},
      {"missing installer",
       [&] {
         publish("1.0.0", installer_, key_->sign(installer_, "version:1.0.0"));
         Route gone;
         gone.status = 404;
         server_->route(prefix_ + "/setup.zip", gone);
       },
       "`Download request failed with status: 404 Not Found`"},
  };
  // Each case serves its answer and then starts a fresh app whose first pass meets it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    // Removing the logs folder leaves each case's app with only its own lines.
    std::filesystem::remove_all(log_dir_.path() / "logs");
    auto app = start(updater());
    EXPECT_EQ(app->log_messages(), std::vector<std::string>{"app updates: " + c.message});
    // A failed pass stores nothing and announces nothing to the Site page.
    EXPECT_EQ(app->desktop().update.ready(), std::nullopt);
    EXPECT_EQ(events(*app, "main"), 0u);
  }
}

TEST_F(UpdateLoop, EndpointSettingsFailures) {
  {
    // A number is the only endpoint, so no usable endpoint is left.
    auto app = start(updater(nlohmann::json::array({42})));
    EXPECT_EQ(app->log_messages(),
              std::vector<std::string>{"app updates: Updater does not have any endpoints set."});
    // The second pass fails the same way.
    app->backend().advance(kCheckInterval);
    // The second check's failure counts; it is told before the next entry.
    log_app(app->desktop(), "next");
    EXPECT_EQ(app->log_messages(),
              (std::vector<std::string>{"app updates: Updater does not have any endpoints set.",
                                        "last message repeated 1 more time", "next"}));
  }
  // A second app in the same test; clearing the log leaves only its lines.
  std::filesystem::remove_all(log_dir_.path() / "logs");
  ::setenv(updates_test::kOverrideVariable, "http://127.0.0.1:1/base/", 1);
  auto app = start(updater());
  EXPECT_EQ(app->log_messages(),
            std::vector<std::string>{"app updates: The configured updater endpoint must use a "
                                     "secure protocol like `https`."});
}

TEST_F(UpdateLoop, NoEndpointsAndNoOverrideMeansNoTask) {
  publish_signed("1.0.0");
  // An empty endpoint list and no override at start.
  auto app = start(updater(nlohmann::json::array()));
  // Set later, the override changes nothing: the decision was taken at start.
  ::setenv(updates_test::kOverrideVariable, (server_->origin() + prefix_).c_str(), 1);
  // Two whole intervals pass with no request and no log line.
  app->backend().advance(kCheckInterval * 2);
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(app->log_messages().empty());
  EXPECT_EQ(app->desktop().update.ready(), std::nullopt);
}

TEST_F(UpdateLoop, OverrideAloneStartsTheTaskAndReplacesTheEndpoints) {
  publish_signed("1.0.0");
  ::setenv(updates_test::kOverrideVariable,
           (" " + server_->origin() + prefix_ + "/desktop/stable// ").c_str(), 1);
  ::setenv("HALVORINE_UPDATE_CHANNEL", "beta", 1);  // not applied to the override
  // The override has surrounding spaces and a doubled slash, yet the pass still finds the manifest
  // published under /desktop/stable, and its last request is the installer.
  auto app = start(updater(nlohmann::json::array()));
  EXPECT_EQ(app->desktop().update.ready(), "1.0.0");
  EXPECT_EQ(server_->requests().back()["path"], prefix_ + "/setup.zip");
}

TEST_F(UpdateLoop, WithoutALogThePassStillStores) {
  publish_signed("1.0.0");
  // No log path: the pass still stores and announces, and no logs folder appears.
  auto app = start(updater(), false);
  EXPECT_EQ(app->desktop().update.ready(), "1.0.0");
  EXPECT_EQ(events(*app, "main"), 1u);
  EXPECT_FALSE(std::filesystem::exists(log_dir_.path() / "logs"));
}

TEST_F(UpdateLoop, APassThatRunsOutOfMemoryIsItsOneFailureLineAndTheNextPassComes) {
#if defined(__SANITIZE_ADDRESS__)
  // The pass is meant to run out of memory, which this sanitizer does not survive.
  GTEST_SKIP() << "AddressSanitizer ends the process when memory runs out";
#endif
  // The quiet endpoint answers 204, so that pass logs nothing.
  Route quiet;
  quiet.status = 204;
  server_->route(prefix_ + "/quiet/latest.json", quiet);
  // Within the manifest limit, and far more memory once read: one empty object
  // for every three bytes.
  Route bloated;
  bloated.body = "[";
  while (bloated.body.size() + 5 < 1024 * 1024) bloated.body += "{},";
  bloated.body += "{}]";
  server_->route(prefix_ + "/bloated/latest.json", bloated);
  publish_signed("1.0.0");

  const std::string base = server_->origin() + prefix_;
  const auto log = log_dir_ / "app.log";
  // A child process runs the passes against the quiet, bloated and stable bases with this key,
  // writing to its own log; MALLOC_ARENA_MAX=1 is set in the child's environment.
  const auto result =
      updates_test::run({UPDATES_PRESSURE_CHILD, base + "/quiet", base + "/bloated",
                         base + "/desktop/stable", key_->pubkey_base64(), log.string()},
                        {"MALLOC_ARENA_MAX=1"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // The manifest of each pass, then the installer.
  EXPECT_EQ(requests(), 4u);
  std::vector<std::string> messages;
  std::istringstream lines(test_support::read_file(log));
  // Each line is cut after " [app] " (seven characters), so only the message is compared; a line
  // without that marker is kept whole.
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" [app] ");
    messages.push_back(at == std::string::npos ? line : line.substr(at + 7));
  }
  EXPECT_EQ(messages,
            (std::vector<std::string>{"app updates: std::bad_alloc",
                                      "app updates: 1.0.0 downloaded, installs on restart"}));
}

TEST_F(UpdateLoop, ExitWithAnUpdateThatCannotInstallLogsBothLines) {
  // A signed archive without an installer verifies, waits, and fails at the install.
  const auto empty_archive = updates_test::make_zip({{"notes.txt", "x"}});
  // The archive is signed correctly, so it verifies and waits as ready; its failure shows only at
  // install.
  publish("1.0.0", empty_archive, key_->sign(empty_archive, "version:1.0.0"));
  auto app = start(updater());
  ASSERT_EQ(app->desktop().update.ready(), "1.0.0");
  app->app().exit(0);
  // Running until idle lets the install on quit run before the exit code and the log are checked.
  app->backend().run_until_idle();
  EXPECT_EQ(app->backend().exit_code(), 0);
  // The install failure line has no "app updates:" prefix, unlike the two lines before it.
  EXPECT_EQ(app->log_messages(),
            (std::vector<std::string>{
                "app updates: 1.0.0 downloaded, installs on restart",
                "app updates: installing 1.0.0 on quit",
                "couldn't install the update: binary for the current target not found in the "
                "archive"}));
}

TEST_F(UpdateLoop, ExitWithNothingWaitingDoesNothing) {
  // 204: nothing is found, so nothing waits, and exit writes no line.
  answer(204);
  auto app = start(updater());
  app->app().exit(0);
  app->backend().run_until_idle();
  EXPECT_EQ(app->backend().exit_code(), 0);
  EXPECT_TRUE(app->log_messages().empty());
}

}  // namespace
}  // namespace halvorine::updates
