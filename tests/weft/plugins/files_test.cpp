// Replacing a per-user file that the user may have made a symbolic link (into a
// folder of dotfiles, say): the link stays as it was, and the file it leads to gets
// the new text, replaced whole in its own folder, and keeps its permissions.
#include "files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/temp_folder.hpp"
#include "weft/process.hpp"

namespace weft::plugins {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Permission bits as `ls -l` users write them: "600".
std::string octal(fs::perms mode) {
  std::ostringstream text;
  text << std::oct << static_cast<unsigned>(mode);
  return text.str();
}

// Every entry under `folder`, links included and not followed, relative to it.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, WritesThroughTheUsersLinksAndLeavesThemAsTheyWere) {
  // In each case the app writes "config/file"; "dotfiles/..." are the user's.
  const struct {
    const char* why;
    std::vector<std::string> folders;
    std::map<std::string, std::string> files;  // path -> text
    std::map<std::string, std::string> links;  // path -> target, as written
    std::string written;                       // empty: the write fails
    fs::perms mode = fs::perms::unknown;       // the written file's, set before; unknown: left
  } cases[] = {
      {"a plain file", {"config"}, {{"config/file", "old"}}, {}, "config/file"},
      {"no file, nor its folder", {}, {}, {}, "config/file"},
      {"a link to a file",
       {"config", "dotfiles"},
       {{"dotfiles/file", "old"}},
       {{"config/file", "@/dotfiles/file"}},
       "dotfiles/file"},
      {"a relative link",
       {"config", "dotfiles"},
       {{"dotfiles/file", "old"}},
       {{"config/file", "../dotfiles/file"}},
       "dotfiles/file"},
      {"a chain of links, each relative to its own folder",
       {"config", "dotfiles/real"},
       {{"dotfiles/real/file", "old"}},
       {{"config/file", "../dotfiles/current"}, {"dotfiles/current", "real/file"}},
       "dotfiles/real/file"},
      {"a link whose target is missing",
       {"config", "dotfiles"},
       {},
       {{"config/file", "../dotfiles/file"}},
       "dotfiles/file"},
      {"a link whose target's folder is missing",
       {"config"},
       {},
       {{"config/file", "../dotfiles/new/file"}},
       "dotfiles/new/file"},
      {"a relative link in a linked folder, counted from where the folder really is",
       {"dotfiles/config", "dotfiles/shared"},
       {{"dotfiles/shared/file", "old"}},
       {{"config", "dotfiles/config"}, {"dotfiles/config/file", "../shared/file"}},
       "dotfiles/shared/file"},
      {"a loop of links", {"config"}, {}, {{"config/file", "other"}, {"config/other", "file"}}, ""},
      {"a file only its owner may read",
       {"config"},
       {{"config/file", "old"}},
       {},
       "config/file",
       fs::perms::owner_read | fs::perms::owner_write},
      {"a link to a file only its owner may read",
       {"config", "dotfiles"},
       {{"dotfiles/file", "old"}},
       {{"config/file", "../dotfiles/file"}},
       "dotfiles/file",
       fs::perms::owner_read | fs::perms::owner_write},
      {"a file its group may write too",
       {"config"},
       {{"config/file", "old"}},
       {},
       "config/file",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::group_write | fs::perms::others_read},
  };
  // A file the app makes, or one that keeps the default, has what the umask leaves.
  const mode_t umask_bits = umask(0);
  umask(umask_bits);
  const auto default_mode = static_cast<fs::perms>(0666 & ~umask_bits);
  for (const auto& c : cases) {
    const TempFolder temp;
    const fs::path root = temp.path();
    for (const auto& folder : c.folders) fs::create_directories(root / folder);
    for (const auto& [path, text] : c.files) std::ofstream(root / path) << text;
    if (c.mode != fs::perms::unknown) fs::permissions(root / c.written, c.mode);
    const auto target_text = [&](const std::string& target) {
      // "@" stands for the case's folder in an absolute target.
      return target.starts_with("@") ? root.string() + target.substr(1) : target;
    };
    for (const auto& [path, target] : c.links) {
      fs::create_symlink(target_text(target), root / path);
    }
    const auto before = entries(root);

    const auto replaced = replace_file(root / "config/file", "new");

    if (c.written.empty()) {
      ASSERT_FALSE(replaced) << c.why;
      EXPECT_EQ(replaced.error(), (root / "config/file").string() + ": " + os_error_text(ELOOP))
          << c.why;
      EXPECT_EQ(entries(root), before) << c.why;
    } else {
      ASSERT_TRUE(replaced) << c.why << ": " << replaced.error();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / c.written))) << c.why;
      EXPECT_EQ(test_support::read_file(root / c.written), "new") << c.why;
      EXPECT_EQ(test_support::read_file(root / "config/file"), "new") << c.why;
      EXPECT_EQ(octal(fs::status(root / c.written).permissions()),
                octal(c.mode == fs::perms::unknown ? default_mode : c.mode))
          << c.why;
    }
    for (const auto& [path, target] : c.links) {
      ASSERT_TRUE(fs::is_symlink(root / path)) << c.why << ": " << path;
      EXPECT_EQ(fs::read_symlink(root / path), target_text(target)) << c.why << ": " << path;
    }
    // Nothing else came or went: no temporary file was left behind.
    auto expected = before;
    for (fs::path made = c.written; !made.empty(); made = made.parent_path()) {
      if (std::find(expected.begin(), expected.end(), made.string()) == expected.end()) {
        expected.push_back(made.string());
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(root), expected) << c.why;
  }
}

}  // namespace
}  // namespace weft::plugins
