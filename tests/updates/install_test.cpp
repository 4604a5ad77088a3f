/*
 * Checks how `prepare_installer` turns downloaded bytes into a command to run. Leading "MZ" is run
 * as an executable with /P /UPDATE, the `kMsi` bytes go through msiexec, and a zip archive is
 * unpacked and searched at its top level for a ".exe" or ".msi". The files go into a fresh folder
 * with mode 0700 under $TMPDIR, named from the product and version. Deleting the returned object
 * removes that folder, and every failing case leaves nothing behind. The fixture points $TMPDIR at
 * a private folder and afterwards restores it, or unsets it if it was unset.
 */
#include "updates/install.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/support.hpp"
#include "test_support/files.hpp"

namespace halvorine::updates {
namespace {

using updates_test::bytes_of;
using updates_test::Folder;
using updates_test::make_zip;

const std::string kExe = std::string("MZ") + "installer body";
// The explicit length of 8 keeps exactly the eight escaped bytes as the package's leading bytes.
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package";

// Every prepared installer goes into a private $TMPDIR, so a test sees exactly what
// was left behind.
class PrepareInstaller : public ::testing::Test {
 protected:
  // The old value is saved before `setenv` overwrites it so that `TearDown` can put it back.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) saved_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    update_.product_name = "Halvorine";
    // A pre-release version shows that hyphens and dots pass unchanged into the folder and file
    // names.
    update_.version = "1.2.3-beta.1";
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // Lists only the top-level entries of the private $TMPDIR, enough to see whether a prepared
  // folder is still there.
  std::vector<std::filesystem::path> left_in_tmp() const {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.path())) {
      entries.push_back(entry.path());
    }
    return entries;
  }
  // The 07777 mask keeps the permission bits plus setuid, setgid and sticky, and drops the
  // file-type bits.
  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  Folder tmp_;
  std::optional<std::string> saved_;
  Update update_;
};

TEST_F(PrepareInstaller, ExecutableIsWrittenUnderItsFixedName) {
  const auto prepared = prepare_installer(update_, bytes_of(kExe));
  ASSERT_TRUE(prepared) << prepared.error();
  const auto folder = prepared->folder.path();
  EXPECT_EQ(folder.parent_path(), tmp_.path());
  const std::string name = folder.filename().string();
  const std::string prefix = "Halvorine-1.2.3-beta.1-updater-";
  // The prefix has 31 characters, so the name is 37: six characters follow the prefix.
  ASSERT_EQ(name.size(), prefix.size() + 6);
  EXPECT_TRUE(name.starts_with(prefix)) << name;
  EXPECT_EQ(mode_of(folder), 0700u);

  const auto file = folder / "Halvorine-1.2.3-beta.1-installer.exe";
  EXPECT_EQ(test_support::read_file(file), kExe);
  EXPECT_EQ(mode_of(file), 0700u);
  EXPECT_EQ(prepared->command.program, file.string());
  EXPECT_EQ(prepared->command.args, (std::vector<std::string>{"/P", "/UPDATE"}));
}

TEST_F(PrepareInstaller, MsiGoesThroughMsiexec) {
  ::unsetenv("SYSTEMROOT");
  const auto prepared = prepare_installer(update_, bytes_of(kMsi));
  ASSERT_TRUE(prepared) << prepared.error();
  const auto file = prepared->folder.path() / "Halvorine-1.2.3-beta.1-installer.msi";
  EXPECT_EQ(test_support::read_file(file), kMsi);
  EXPECT_EQ(prepared->command.program, "msiexec.exe");
  EXPECT_EQ(prepared->command.args,
            (std::vector<std::string>{"/i", file.string(), "/passive", "/promptrestart"}));
}

// Only while `prepared` lives is its folder present; leaving the scope removes it.
TEST_F(PrepareInstaller, FolderGoesWithTheObject) {
  {
    const auto prepared = prepare_installer(update_, bytes_of(kExe));
    ASSERT_TRUE(prepared);
    EXPECT_EQ(left_in_tmp().size(), 1u);
  }
  EXPECT_TRUE(left_in_tmp().empty());
}

TEST_F(PrepareInstaller, UnknownFormats) {
  // None of these is accepted: an empty input, a lone "M", a script, "MZ" reversed, and "PK"
  // followed by bytes other than the "\x03\x04" that the truncated case below treats as a zip.
  for (const std::string& bytes : {std::string(), std::string("M"), std::string("#!/bin/sh\n"),
                                   std::string("ZM"), std::string("PK\x01\x02", 4)}) {
    const auto prepared = prepare_installer(update_, bytes_of(bytes));
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), "invalid updater binary format");
  }
  EXPECT_TRUE(left_in_tmp().empty());
}

// The whole archive is unpacked, README included. The command points at the unpacked setup.exe,
// with the same arguments as a bare executable.
TEST_F(PrepareInstaller, ArchiveGivesItsFirstInstaller) {
  const auto archive = make_zip({{"README.txt", "read me"}, {"setup.exe", kExe}});
  const auto prepared = prepare_installer(update_, archive);
  ASSERT_TRUE(prepared) << prepared.error();
  const auto file = prepared->folder.path() / "setup.exe";
  EXPECT_EQ(test_support::read_file(file), kExe);
  EXPECT_EQ(prepared->command.program, file.string());
  EXPECT_EQ(prepared->command.args, (std::vector<std::string>{"/P", "/UPDATE"}));
  EXPECT_EQ(test_support::read_file(prepared->folder.path() / "README.txt"), "read me");
}

TEST_F(PrepareInstaller, ArchiveWithAnMsi) {
  ::unsetenv("SYSTEMROOT");
  const auto prepared = prepare_installer(update_, make_zip({{"app.msi", kMsi}}));
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->command.program, "msiexec.exe");
  // args[1] is the package path that follows "/i".
  EXPECT_EQ(prepared->command.args[1], (prepared->folder.path() / "app.msi").string());
}

TEST_F(PrepareInstaller, ArchivesWithoutAnInstaller) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
      {{"SETUP.EXE", kExe}},                         // the extension is compared exactly
      {{"bin/", ""}, {"bin/setup.exe", kExe}},       // sub-folders are not searched
      {{"setup.exe.sig", "x"}, {"notes.txt", "x"}},  // nor other extensions
      {{".exe", kExe}},                              // a hidden file has no extension
      {},
  };
  // Each archive fails with the same fixed message and leaves no folder behind.
  for (const auto& entries : archives) {
    const auto prepared = prepare_installer(update_, make_zip(entries));
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), "binary for the current target not found in the archive");
  }
  EXPECT_TRUE(left_in_tmp().empty());
}

// Entry names that climb out of the folder or are absolute are refused with a message that
// mentions "outside", and no file appears beside $TMPDIR.
TEST_F(PrepareInstaller, ArchiveEntriesStayInsideTheFolder) {
  for (const auto& name :
       std::vector<std::string>{"../escaped.exe", "a/../../escaped.exe", "/tmp/escaped.exe"}) {
    const auto prepared = prepare_installer(update_, make_zip({{name, kExe}}));
    ASSERT_FALSE(prepared) << name;
    EXPECT_NE(prepared.error().find("outside"), std::string::npos) << prepared.error();
  }
  EXPECT_TRUE(left_in_tmp().empty());
  EXPECT_FALSE(std::filesystem::exists(tmp_.path().parent_path() / "escaped.exe"));
}

TEST_F(PrepareInstaller, DamagedArchiveGivesTheReadersMessage) {
  auto archive = make_zip({{"setup.exe", kExe + std::string(1000, 'x')}});
  // Keep the signature, break the central directory at the end.
  for (std::size_t i = archive.size() - 30; i < archive.size(); ++i) archive[i] = 0xEE;
  const auto prepared = prepare_installer(update_, archive);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "Not a zip archive");
  EXPECT_TRUE(left_in_tmp().empty());

  const auto truncated = prepare_installer(update_, bytes_of("PK\x03\x04 and nothing else"));
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error(), "Not a zip archive");
  EXPECT_TRUE(left_in_tmp().empty());

  // The listing reads, the entry doesn't match its checksum there: the message
  // comes from reading the entry.
  auto corrupt = make_zip({{"setup.exe", kExe + std::string(1000, 'x')}});
  const std::string listing = "PK\x01\x02";
  const auto entry = std::search(corrupt.begin(), corrupt.end(), listing.begin(), listing.end());
  ASSERT_NE(entry, corrupt.end());
  *(entry + 16) ^= 0x01;  // the entry's CRC-32 in the listing
  const auto unreadable = prepare_installer(update_, corrupt);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "CRC error");
  EXPECT_TRUE(left_in_tmp().empty());
}

// A $TMPDIR that does not exist gives the system error text with its errno, here 2.
TEST_F(PrepareInstaller, UnwritableTempFolderIsAnOsError) {
  ::setenv("TMPDIR", (tmp_.path() / "missing").c_str(), 1);
  const auto prepared = prepare_installer(update_, bytes_of(kExe));
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace halvorine::updates
