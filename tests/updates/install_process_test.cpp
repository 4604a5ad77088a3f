// install_update for real: the installer is started as a program and the installing
// process ends with exit code 0.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.hpp"
#include "test_support/file_watch.hpp"
#include "test_support/files.hpp"

namespace {

using test_support::read_file;
using updates_test::Folder;
using updates_test::run;

// An installer that writes its arguments, one a line, to `out` once it runs.
std::string recording_script(const std::filesystem::path& out) {
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out.string() + ".partial'\nmv '" + out.string() +
         ".partial' '" + out.string() + "'\n";
}

// The installer runs after the installing process has ended; its output is waited for
// (not timed: the bound only keeps a broken run from hanging).
std::optional<std::string> wait_for(const std::filesystem::path& path) {
  if (!test_support::wait_for_file(path)) return std::nullopt;
  return read_file(path);
}

class InstallProcess : public ::testing::Test {
 protected:
  updates_test::RunResult install(const std::vector<std::uint8_t>& bytes, const std::string& mode,
                                  bool relaunch, const std::vector<std::string>& process_args,
                                  bool stdin_held = false) {
    const auto file = dir_ / "download";
    updates_test::write_file(file, bytes);
    std::vector<std::string> argv{
        INSTALL_CHILD, file.string(),        "1.2.3",
        mode,          relaunch ? "1" : "0", (dir_ / "hook-ran").string()};
    argv.insert(argv.end(), process_args.begin(), process_args.end());
    std::vector<std::string> env{"TMPDIR=" + tmp_.path().string(), "PATH=/usr/bin:/bin"};
    if (stdin_held) env.emplace_back("HOLD_STDIN=1");
    return run(argv, env);
  }
  // The lines the before-exit hook and its undo wrote, in order; empty when neither ran.
  std::string hooks() const { return read_file(dir_ / "hook-ran"); }

  Folder dir_;
  Folder tmp_;
};

TEST_F(InstallProcess, ZippedInstallerRunsWithPassiveUpdateArgumentsAndTheProcessEnds) {
  const auto out = dir_ / "argv";
  const auto archive = updates_test::make_zip({{"setup.exe", recording_script(out)}});
  const auto result = install(archive, "passive", false, {"ignored"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(hooks(), "before exit\n");
  EXPECT_EQ(wait_for(out), "/P\n/UPDATE\n");
}

TEST_F(InstallProcess, RelaunchPassesTheProcessArgumentsQuoted) {
  const auto out = dir_ / "argv";
  const auto archive = updates_test::make_zip({{"setup.exe", recording_script(out)}});
  const auto result = install(archive, "passive", true, {"halvorine://open?path=/p", "plain"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(wait_for(out), "/P\n/UPDATE\n/R\n/ARGS\n\"halvorine://open?path=/p\"\nplain\n");
}

TEST_F(InstallProcess, AThreadBlockedReadingStandardInputDoesNotHoldTheEndUp) {
  const auto out = dir_ / "argv";
  const auto archive = updates_test::make_zip({{"setup.exe", recording_script(out)}});
  const auto result = install(archive, "passive", false, {}, true);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(wait_for(out), "/P\n/UPDATE\n");
}

TEST_F(InstallProcess, ProgramThatCannotStartIsAnOsErrorAfterTheHookAndItsUndo) {
  // "MZ" makes an NSIS installer, which this system cannot execute.
  const auto result = install(updates_test::bytes_of("MZ not really"), "passive", false, {});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.output, "Exec format error (os error 8)\n");
  EXPECT_EQ(hooks(), "before exit\nundone\n");
}

TEST_F(InstallProcess, MsiexecMissingIsAnOsError) {
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package";
  const auto result = install(updates_test::bytes_of(msi), "passive", false, {});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.output, "No such file or directory (os error 2)\n");
  EXPECT_EQ(hooks(), "before exit\nundone\n");
}

TEST_F(InstallProcess, InvalidFormatFailsBeforeTheHook) {
  const auto result = install(updates_test::bytes_of("plain text"), "passive", false, {});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.output, "invalid updater binary format\n");
  EXPECT_EQ(hooks(), "");
}

}  // namespace
