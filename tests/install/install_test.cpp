// What `cmake --install` puts where: the build installed once, staged with
// DESTDIR under a folder of the test's own, into a prefix whose path needs the
// desktop entry's quoting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "install.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_folder.hpp"

namespace halvorine::install_test {
namespace {

namespace fs = std::filesystem;

// A space and a "%" in the prefix, which Exec must quote and escape.
const fs::path kPrefix = "/opt/halvorine 1%";

class StagedInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stage_ = std::make_unique<test_support::TempFolder>();
    exit_code_ = install(kPrefix, stage_->path());
  }
  static void TearDownTestSuite() { stage_.reset(); }

  void SetUp() override { ASSERT_EQ(exit_code_, 0) << "cmake --install failed"; }

  /// Where the install put `relative` (a path under the prefix).
  static fs::path staged(const std::string& relative) {
    return stage_->path() / kPrefix.relative_path() / relative;
  }

  static inline std::unique_ptr<test_support::TempFolder> stage_;
  static inline int exit_code_ = -1;
};

const std::string kEntry =
    std::string(HALVORINE_DATADIR) + "/applications/halvorine-desktop.desktop";
const std::string kExtensionFolder = std::string(HALVORINE_LIBDIR) + "/weft/web-extensions";

// The manifest names the files where they will be, without DESTDIR; they are
// under DESTDIR now.
TEST_F(StagedInstall, ListsTheProgramTheGuardExtensionTheIconsAndTheDesktopEntry) {
  const std::string icons = std::string(HALVORINE_DATADIR) + "/icons/hicolor/";
  std::vector<std::string> expected;
  for (const std::string& relative :
       {std::string(HALVORINE_BINDIR) + "/halvorine", kExtensionFolder + "/" HALVORINE_GUARD_MODULE,
        icons + "32x32/apps/halvorine-desktop.png", icons + "128x128/apps/halvorine-desktop.png",
        icons + "128x128@2/apps/halvorine-desktop.png", kEntry}) {
    expected.push_back((kPrefix / relative).string());
    EXPECT_TRUE(fs::is_regular_file(staged(relative))) << relative;
  }
  std::vector<std::string> listed = manifest();
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

TEST_F(StagedInstall, IconsAreTheConfiguredOnesAtTheirHicolorSizes) {
  const struct {
    const char* source;
    const char* size;
  } cases[] = {{"32x32.png", "32x32"}, {"128x128.png", "128x128"}, {"128x128@2x.png", "128x128@2"}};
  for (const auto& icon : cases) {
    const fs::path installed = staged(std::string(HALVORINE_DATADIR) + "/icons/hicolor/" +
                                      icon.size + "/apps/halvorine-desktop.png");
    EXPECT_EQ(test_support::read_file(installed),
              test_support::read_file(fs::path(HALVORINE_CONFIG_DIR) / "icons" / icon.source))
        << installed;
  }
}

TEST_F(StagedInstall, DesktopEntryStartsTheInstalledProgramWithTheLink) {
  EXPECT_EQ(test_support::read_file(staged(kEntry)),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Halvorine\n"
            "Comment=Halvorine's desktop app: the web app's dashboard and editor in their own "
            "windows\n"
            "Icon=halvorine-desktop\n"
            "Exec=\"/opt/halvorine 1%%/" HALVORINE_BINDIR
            "/halvorine\" %u\n"
            "Terminal=false\n"
            "MimeType=x-scheme-handler/halvorine;\n");
}

TEST_F(StagedInstall, DesktopEntryPassesDesktopFileValidate) {
  const std::string validate = HALVORINE_DESKTOP_FILE_VALIDATE;
  if (validate.empty())
    GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) isn't installed";
  EXPECT_EQ(test_support::run({validate, staged(kEntry).string()}), 0);
}

// The app takes the guard's folder only when no one else can write there; the
// install leaves it so although the umask would let the group write.
TEST_F(StagedInstall, FoldersAreWritableByTheirOwnerOnly) {
  for (fs::path folder = staged(kExtensionFolder); folder != stage_->path();
       folder = folder.parent_path()) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
  }
}

}  // namespace
}  // namespace halvorine::install_test
