/*
 * Table-driven tests for how the updater picks and launches an installer: the installer kind is
 * detected from a file's leading bytes, arguments are quoted for an NSIS command line or escaped
 * for msiexec, and the program and argument list are built for each install mode, with and without
 * relaunch. Each test walks an array of input and expected pairs and tags every failure with the
 * case index or the input. The MSI tests set and unset SYSTEMROOT themselves, which changes
 * process state that any later test in the same binary sees.
 */
#include "updates/installer_command.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halvorine::updates {
namespace {

using Args = std::vector<std::string>;

// Narrows each int to a byte so cases can be written as brace lists; a value outside 0 to 255
// would wrap without warning.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The cases pin prefix matching. A signature followed by extra bytes still matches. A signature
// one byte short, a lone first byte, empty input and a reversed pair all give None. Zip accepts
// three different second byte pairs at the start. One four-byte prefix followed by a complete Zip
// signature also counts as Zip, but not when that second signature is cut short.
TEST(FileKind, FromFirstBytes) {
  const struct {
    std::vector<std::uint8_t> bytes;
    FileKind kind;
  } cases[] = {
      {bytes({0x4D, 0x5A}), FileKind::Nsis},
      {bytes({0x4D, 0x5A, 0x90, 0x00}), FileKind::Nsis},
      {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00}), FileKind::Msi},
      {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), FileKind::None},
      {bytes({0x50, 0x4B, 0x03, 0x04}), FileKind::Zip},
      {bytes({0x50, 0x4B, 0x05, 0x06}), FileKind::Zip},
      {bytes({0x50, 0x4B, 0x07, 0x08}), FileKind::Zip},
      {bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}), FileKind::Zip},
      {bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}), FileKind::None},
      {bytes({0x50, 0x4B, 0x01, 0x02}), FileKind::None},
      {bytes({0x4D}), FileKind::None},
      {bytes({}), FileKind::None},
      {bytes({0x5A, 0x4D}), FileKind::None},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(file_kind(cases[i].bytes), cases[i].kind) << "case " << i;
  }
}

TEST(QuoteNsisArgument, WindowsCommandLineRules) {
  const struct {
    std::string arg;
    std::string quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"with space", R"("with space")"},
      {"tab\there", "\"tab\there\""},
      {"/flag", R"("/flag")"},
      {"a/b", R"("a/b")"},
      {R"(say"hi)", R"(say\"hi)"},
      {R"(back\"quote)", R"(back\\\"quote)"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(a\\b)", R"(a\\b)"},
      {R"(x "y" \)", R"("x \"y\" \\")"},
      {"halvorine://open?path=/dashboard", R"("halvorine://open?path=/dashboard")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_nsis_argument(c.arg), c.quoted) << c.arg;
}

// Each inner quote becomes four quotes, and a value that needs quoting is wrapped in doubled
// quotes. An argument starting with a dash and holding '=' keeps everything up to the first '='
// outside the quotes, as -a=""b=c d"" shows. Without the dash (key=some value) or without '='
// (-flag value), the whole argument is wrapped. a=b needs nothing, and the empty string becomes
// four quotes.
TEST(EscapeMsiArgument, Rules) {
  const struct {
    std::string arg;
    std::string escaped;
  } cases[] = {
      {"plain", "plain"},
      {"", R"("""")"},
      {"a=b", "a=b"},
      {"with space", R"(""with space"")"},
      {R"(q"uote)", R"(""q""""uote"")"},
      {"-key=some value", R"(-key=""some value"")"},
      {"-key=a\"b", R"(-key=""a""""b"")"},
      {"-flag value", R"(""-flag value"")"},
      {"key=some value", R"(""key=some value"")"},
      {"-a=b=c d", R"(-a=""b=c d"")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_msi_argument(c.arg), c.escaped) << c.arg;
}

// Sets only the four fields these cases vary; every other Update field keeps its default.
Update update_with(InstallMode mode, bool relaunch, Args process_args = {},
                   Args installer_args = {}) {
  Update update;
  update.install_mode = mode;
  update.relaunch = relaunch;
  update.process_args = std::move(process_args);
  update.installer_args = std::move(installer_args);
  return update;
}

// The mode flag comes first (/P passive, /S quiet, none for basic UI), then /UPDATE. Relaunch adds
// /R only in passive and quiet modes. /ARGS follows whenever relaunch is set, even with no process
// arguments, and each process argument is quoted by the NSIS rules. Without relaunch, process
// arguments are dropped. Installer arguments go last and unquoted, as with /D=x y.
TEST(InstallerCommand, Nsis) {
  const std::filesystem::path file = "/tmp/H-1.0.0-updater-abcdef/H-1.0.0-installer.exe";
  const struct {
    Update update;
    Args args;
  } cases[] = {
      {update_with(InstallMode::Passive, false), {"/P", "/UPDATE"}},
      {update_with(InstallMode::Passive, true, {"my arg"}),
       {"/P", "/UPDATE", "/R", "/ARGS", R"("my arg")"}},
      {update_with(InstallMode::Passive, true), {"/P", "/UPDATE", "/R", "/ARGS"}},
      {update_with(InstallMode::Quiet, false, {"x"}), {"/S", "/UPDATE"}},
      {update_with(InstallMode::Quiet, true, {"x"}), {"/S", "/UPDATE", "/R", "/ARGS", "x"}},
      {update_with(InstallMode::BasicUi, false), {"/UPDATE"}},
      {update_with(InstallMode::BasicUi, true, {"a", "b c"}),
       {"/UPDATE", "/ARGS", "a", R"("b c")"}},
      {update_with(InstallMode::Passive, true, {"a"}, {"/D=x y", "--z"}),
       {"/P", "/UPDATE", "/R", "/ARGS", "a", "/D=x y", "--z"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto command = installer_command(InstallerKind::Nsis, file, cases[i].update);
    // For NSIS, the installer file itself is the program run.
    EXPECT_EQ(command.program, file.string()) << "case " << i;
    EXPECT_EQ(command.args, cases[i].args) << "case " << i;
  }
}

// SYSTEMROOT is cleared first so the program is the bare msiexec.exe. The arguments are /i, the
// package, the mode switch and /promptrestart, then installer arguments. With relaunch,
// AUTOLAUNCHAPP=True and LAUNCHAPPARGS follow, the latter holding each process argument
// MSI-escaped and joined by spaces: "b c" becomes ""b c"" and the empty argument becomes four
// quotes.
TEST(InstallerCommand, Msi) {
  ::unsetenv("SYSTEMROOT");
  const std::filesystem::path file = "/tmp/H-1.0.0-updater-abcdef/H-1.0.0-installer.msi";
  const std::string package = file.string();
  const struct {
    Update update;
    Args args;
  } cases[] = {
      {update_with(InstallMode::Passive, false), {"/i", package, "/passive", "/promptrestart"}},
      {update_with(InstallMode::Quiet, false), {"/i", package, "/quiet", "/promptrestart"}},
      {update_with(InstallMode::BasicUi, false), {"/i", package, "/qb+", "/promptrestart"}},
      {update_with(InstallMode::Passive, true, {"a", "b c", ""}, {"X=1"}),
       {"/i", package, "/passive", "/promptrestart", "X=1", "AUTOLAUNCHAPP=True",
        R"(LAUNCHAPPARGS="a ""b c"" """"")"}},
      {update_with(InstallMode::Passive, true),
       {"/i", package, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="")"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto command = installer_command(InstallerKind::Msi, file, cases[i].update);
    EXPECT_EQ(command.program, "msiexec.exe") << "case " << i;
    EXPECT_EQ(command.args, cases[i].args) << "case " << i;
  }
}

// With SYSTEMROOT set, the path is built under its System32 folder. With the second value, or with
// the variable unset, it falls back to the bare name. The test leaves SYSTEMROOT unset.
TEST(MsiexecProgram, FromSystemRoot) {
  ::setenv("SYSTEMROOT", "C:\\Windows", 1);
  EXPECT_EQ(msiexec_program(), "C:\\Windows\\System32\\msiexec.exe");
  ::setenv("SYSTEMROOT", "\xff", 1);
  EXPECT_EQ(msiexec_program(), "msiexec.exe");
  ::unsetenv("SYSTEMROOT");
  EXPECT_EQ(msiexec_program(), "msiexec.exe");
}

}  // namespace
}  // namespace halvorine::updates
