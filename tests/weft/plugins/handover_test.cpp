// The single-instance hand-over: its frame, and the private folder it travels in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "handover.hpp"
#include "test_support/temp_folder.hpp"

namespace weft::plugins {
namespace {

using test_support::TempFolder;

// A frame is a four-byte length followed by the body, and the decoder is given only the body.
std::string body_of(const std::string& frame) {
  return frame.substr(4);
}

// Writes the value as four bytes, high byte first: 5 becomes three zero bytes and then 5.
std::string u32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The cases cover no arguments, empty strings, a NUL inside a text (kept by giving the length 10)
// and bytes that are not UTF-8.
TEST(Handover, RoundTrips) {
  const Handover cases[] = {
      {{}, ""},
      {{"/usr/bin/app"}, "/home/me"},
      {{"/usr/bin/app", "halvorine://open?path=/p", "two words", ""}, "/tmp"},
      {{std::string("nul\0inside", 10), "\xff\xfe not UTF-8", "h\xc3\xa9llo"},
       "/d\xc3\xa9j\xc3\xa0"},
  };
  for (const auto& handover : cases) {
    const auto frame = encode_handover(handover);
    // The prefix equals the body's length. For an encoded frame of 20 bytes, the prefix is
    // `u32(16)`.
    EXPECT_EQ(frame.substr(0, 4), u32(static_cast<std::uint32_t>(frame.size() - 4)));
    EXPECT_EQ(decode_handover(body_of(frame)), handover);
  }
}

// Each malformed body is refused outright instead of being decoded partly. That includes a claimed
// count of 1000 texts in four bytes, a length of 5 with only 3 bytes after it, trailing or missing
// bytes, and a single text of `kMaxHandover` bytes.
TEST(Handover, RefusesAnythingButOneWellFormedBody) {
  const std::string good = body_of(encode_handover({{"/usr/bin/app", "x"}, "/tmp"}));
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"no texts", u32(0)},
      {"a count the body can't hold", u32(1000) + u32(0)},
      {"a length past the end", u32(1) + u32(5) + "abc"},
      {"a cut length", u32(1) + "\0\0"},
      {"bytes after the last text", good + "x"},
      {"one text short", good.substr(0, good.size() - 1)},
      {"too long", u32(1) + u32(kMaxHandover) + std::string(kMaxHandover, 'a')},
  };
  for (const auto& [why, body] : cases) EXPECT_FALSE(decode_handover(body)) << why;
}

// Slash, space and colon become underscores. `..` gets a leading underscore so it can never name
// the parent folder, and an empty name becomes `_`.
TEST(Handover, FileNamesKeepOnlyPlainCharacters) {
  EXPECT_EQ(file_name_of("app.halvorine.desktop"), "app.halvorine.desktop");
  EXPECT_EQ(file_name_of("a/b c:d"), "a_b_c_d");
  EXPECT_EQ(file_name_of(".."), "_..");
  EXPECT_EQ(file_name_of(""), "_");
}

// Points HOME and TMPDIR into the test's own folder and clears XDG_RUNTIME_DIR, so each test picks
// the runtime folder itself. TearDown restores each saved value, or unsets it if it was unset
// before.
class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_home = home;
    if (const char* tmpdir = std::getenv("TMPDIR")) saved_tmpdir = tmpdir;
    std::filesystem::create_directory(temp.path() / "home");
    setenv("HOME", (temp.path() / "home").c_str(), 1);
    setenv("TMPDIR", temp.path().c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    for (const auto& [name, saved] : {std::pair("HOME", saved_home), {"TMPDIR", saved_tmpdir}}) {
      if (saved) {
        setenv(name, saved->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  TempFolder temp;
  std::optional<std::string> saved_home;
  std::optional<std::string> saved_tmpdir;
  // This initializer depends on `temp` being declared above it, since members are built in
  // declaration order.
  std::filesystem::path fallback = temp.path() / "home" / ".cache" / "weft";
};

TEST_F(PrivateFolder, IsTheRuntimeFolderWhenOnlyTheUserMayEnterIt) {
  const auto runtime = temp.path() / "runtime";
  std::filesystem::create_directory(runtime);
  chmod(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(private_folder().value(), runtime);
}

TEST_F(PrivateFolder, FallsBackToAFolderOfItsOwnInTheHomeFolder) {
  const auto open = temp.path() / "open";
  std::filesystem::create_directory(open);
  chmod(open.c_str(), 0755);
  // A runtime folder others may enter, a relative one, and a missing one all lead to the fallback.
  // Each time, the fallback must exist with mode 0700, checked with lstat so that a link would not
  // pass.
  for (const char* runtime : {open.c_str(), "relative/run", "/no/such/folder"}) {
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    EXPECT_EQ(private_folder().value(), fallback) << runtime;
    struct stat info {};
    ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

// An existing fallback with mode 0755 is refused, and so is a link to a folder that is 0700
// itself.
TEST_F(PrivateFolder, RefusesAFallbackOthersMayEnterOrThatIsALink) {
  std::filesystem::create_directories(fallback);
  chmod(fallback.c_str(), 0755);
  EXPECT_FALSE(private_folder());
  std::filesystem::remove(fallback);
  const auto elsewhere = temp.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  chmod(elsewhere.c_str(), 0700);
  std::filesystem::create_directory_symlink(elsewhere, fallback);
  EXPECT_FALSE(private_folder());
}

// A world-writable folder named `weft-<uid>` in TMPDIR, or a link by that name, must not change
// the result: the home fallback is still returned.
TEST_F(PrivateFolder, NothingAnotherUserPutsInTheTemporaryFolderIsInTheWay) {
  // What another user can create in a shared temporary folder before this user
  // starts: the folder that a fallback there would use, or a link by its name.
  const auto planted = temp.path() / ("weft-" + std::to_string(getuid()));
  const auto elsewhere = temp.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  const std::vector<std::function<void()>> plants = {
      [&] {
        std::filesystem::create_directory(planted);
        chmod(planted.c_str(), 0777);
      },
      [&] { std::filesystem::create_directory_symlink(elsewhere, planted); },
  };
  for (const auto& plant : plants) {
    // Clears what the previous plant left; for a link, this removes the link and leaves
    // `elsewhere` in place.
    std::filesystem::remove_all(planted);
    plant();
    const auto folder = private_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, fallback);
  }
}

}  // namespace
}  // namespace weft::plugins
