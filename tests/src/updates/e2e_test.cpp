// The self-update road end to end: a release on the loopback HTTPS update server,
// its installer in a zip archive signed by the `minisign` program, an app on the
// headless backend in a process of its own whose end starts the installer.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/app.hpp"
#include "support/support.hpp"
#include "test_support/file_watch.hpp"
#include "test_support/files.hpp"

namespace {

using updates_test::Folder;
using updates_test::Route;

// The installer runs after the app's process has ended; its output is waited for
// (not timed: the bound only keeps a broken run from hanging).
std::optional<std::string> wait_for(const std::filesystem::path& path) {
  if (!test_support::wait_for_file(path)) return std::nullopt;
  return test_support::read_file(path);
}

TEST(SelfUpdate, DownloadsVerifiesAnnouncesAndInstallsAtExit) {
  updates_test::UpdateServer server;
  updates_test::MinisignKey key;
  Folder dir;
  Folder tmp;
  const auto argv_file = dir / "installer-argv";
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argv_file.string() +
                             ".partial'\nmv '" + argv_file.string() + ".partial' '" +
                             argv_file.string() + "'\n";
  const auto archive = updates_test::make_zip({{"Halvorine-setup.exe", script}});
  server.serve_bytes("/desktop/setup.zip", archive);
  Route manifest;
  manifest.body =
      nlohmann::json{
          {"version", "v1.0.0"},
          {"notes", "New things"},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms",
           {{"windows-x86_64-nsis",
             {{"url", server.origin() + "/desktop/setup.zip"},
              {"signature", key.sign(archive, "timestamp:1\tfile:setup.zip\tversion:1.0.0")}}}}}}
          .dump();
  server.route("/desktop/stable/latest.json", manifest);

  const auto report_file = dir / "report.json";
  const auto result =
      updates_test::run({UPDATES_E2E_CHILD, server.origin() + "/desktop/stable/latest.json",
                         key.pubkey_base64(), (dir / "app.log").string(), report_file.string()},
                        {"TMPDIR=" + tmp.path().string()});
  EXPECT_EQ(result.exit_code, 0) << result.output;

  const auto report = nlohmann::json::parse(test_support::read_file(report_file));
  EXPECT_EQ(report["log"],
            nlohmann::json::array({"app updates: 1.0.0 downloaded, installs on restart"}));
  EXPECT_EQ(report["scripts"],
            nlohmann::json::array({updates_test::event_script("halvorine-app:update")}));
  EXPECT_EQ(report["ready"], "1.0.0");

  EXPECT_EQ(wait_for(argv_file), "/P\n/UPDATE\n");
  // The exit install logged its line before the process ended.
  const std::string log = test_support::read_file(dir / "app.log");
  EXPECT_NE(log.find(" [app] app updates: installing 1.0.0 on quit\n"), std::string::npos) << log;
}

}  // namespace
