// The deep-link plug-in's registration files on a start that finds them already
// right, and on one that finds them changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_support/files.hpp"
#include "test_support/temp_folder.hpp"
#include "weft/app.hpp"
#include "weft/headless/headless.hpp"
#include "weft/plugins/deep_link.hpp"

namespace weft::plugins {
namespace {

using nlohmann::json;
using test_support::TempFolder;

// A file as the system sees it: a rewrite through a new file and a rename
// gives another inode, and any write another modification time.
struct Identity {
  // stat follows symbolic links, so for a linked file these describe the target.
  ino_t inode = 0;
  timespec modified{};
  // timespec has no ==, so seconds and nanoseconds are compared apart.
  bool operator==(const Identity& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

std::optional<Identity> identity(const std::filesystem::path& path) {
  struct stat info {};
  // A missing file gives no identity, so tests can check that a file exists.
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_ino, info.st_mtim};
}

class Registration : public ::testing::Test {
 protected:
  // Each test gets a fresh app whose deep-link plug-in knows the halvorine scheme, with both XDG
  // folders inside its own temporary folder.
  void SetUp() override {
    setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
    Context context;
    context.product_name = "Test";
    context.identifier = "app.test.registration";
    context.components["deep-link"] = {{"desktop", {{"schemes", {"halvorine"}}}}};
    context.authority = std::make_shared<Authority>(Manifests{});
    Builder builder(std::make_shared<headless::HeadlessBackend>(), {"/app"});
    builder.plugin(deep_link());
    auto built = std::move(builder).build(std::move(context));
    ASSERT_TRUE(built) << built.error();
    app.emplace(*built);
  }
  void TearDown() override {
    // Unset so that later tests don't write into a removed folder.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
  }

  base::Result<void> register_scheme() const {
    return app->plugin<DeepLink>()->register_scheme("halvorine");
  }
  std::filesystem::path entry() const {
    return temp.path() / "data/applications/app.test.registration-halvorine.desktop";
  }
  std::filesystem::path list() const { return temp.path() / "config/mimeapps.list"; }

  TempFolder temp;
  std::optional<App> app;
};

TEST_F(Registration, FilesThatAlreadySayTheSameAreLeftAlone) {
  ASSERT_TRUE(register_scheme());
  const auto entry_before = identity(entry());
  const auto list_before = identity(list());
  ASSERT_TRUE(entry_before && list_before);
  const std::string entry_text = test_support::read_file(entry());
  const std::string list_text = test_support::read_file(list());

  ASSERT_TRUE(register_scheme());
  // The same inode and modification time show that the file was neither renamed into place nor
  // written to.
  EXPECT_EQ(identity(entry()), entry_before) << "the desktop entry was written again";
  EXPECT_EQ(identity(list()), list_before) << "mimeapps.list was written again";
  EXPECT_EQ(test_support::read_file(entry()), entry_text);
  EXPECT_EQ(test_support::read_file(list()), list_text);
}

TEST_F(Registration, FilesThatDifferAreWrittenAgain) {
  ASSERT_TRUE(register_scheme());
  const std::string entry_text = test_support::read_file(entry());
  const std::string list_text = test_support::read_file(list());
  // What another program (or an older build elsewhere) may have left.
  const std::pair<std::string, std::string> cases[] = {
      {"[Desktop Entry]\nType=Application\nName=Test\nExec=\"/elsewhere/app\" %u\n", list_text},
      {entry_text,
       "[Default Applications]\n"
       "x-scheme-handler/halvorine=other.desktop;\ntext/plain=ed.desktop;\n"},
      {"", ""},
  };
  for (const auto& [entry_was, list_was] : cases) {
    test_support::write_file(entry(), entry_was);
    test_support::write_file(list(), list_was);
    const auto entry_before = identity(entry());
    const auto list_before = identity(list());
    ASSERT_TRUE(register_scheme());
    EXPECT_EQ(test_support::read_file(entry()), entry_text) << entry_was;
    // A file keeps its identity exactly when it already held the expected text.
    EXPECT_EQ(identity(entry()) == entry_before, entry_was == entry_text) << entry_was;
    EXPECT_EQ(identity(list()) == list_before, list_was == list_text) << list_was;
  }
  // The last case left the list empty, so only the header and this scheme's line remain, and the
  // other handler's line is gone.
  EXPECT_EQ(test_support::read_file(list()),
            "[Default Applications]\nx-scheme-handler/halvorine=app.test.registration-halvorine."
            "desktop;\n");
  // Another type's default stays where the list had it.
  test_support::write_file(list(), "[Default Applications]\ntext/plain=ed.desktop;\n");
  // The other type's line stays before the added one.
  ASSERT_TRUE(register_scheme());
  EXPECT_EQ(test_support::read_file(list()),
            "[Default Applications]\ntext/plain=ed.desktop;\n"
            "x-scheme-handler/halvorine=app.test.registration-halvorine.desktop;\n");
}

TEST_F(Registration, MissingFilesAreWritten) {
  ASSERT_TRUE(register_scheme());
  std::filesystem::remove(entry());
  std::filesystem::remove(list());
  // Files removed since the first registration are written again.
  ASSERT_TRUE(register_scheme());
  EXPECT_TRUE(identity(entry()));
  EXPECT_TRUE(identity(list()));
}

TEST_F(Registration, AListTheUserLinkedStaysLinked) {
  // mimeapps.list kept with the user's dotfiles, linked into the config folder.
  const auto kept = temp.path() / "dotfiles/mimeapps.list";
  std::filesystem::create_directories(kept.parent_path());
  std::filesystem::create_directories(list().parent_path());
  test_support::write_file(kept, "[Default Applications]\ntext/plain=ed.desktop;\n");
  // The relative link resolves from the config folder to the dotfiles copy.
  std::filesystem::create_symlink("../dotfiles/mimeapps.list", list());
  ASSERT_TRUE(register_scheme());
  // The list is written through the link, which stays a link to the same place.
  ASSERT_TRUE(std::filesystem::is_symlink(list()));
  EXPECT_EQ(std::filesystem::read_symlink(list()), "../dotfiles/mimeapps.list");
  EXPECT_EQ(test_support::read_file(kept),
            "[Default Applications]\ntext/plain=ed.desktop;\n"
            "x-scheme-handler/halvorine=app.test.registration-halvorine.desktop;\n");
}

}  // namespace
}  // namespace weft::plugins
