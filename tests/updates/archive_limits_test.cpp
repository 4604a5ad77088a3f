// Installer archives that declare or unpack to more than an installer needs: refused
// before anything is written.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.hpp"
#include "updates/install.hpp"

namespace halvorine::updates {
namespace {

using updates_test::make_zip;

const std::string kExe = std::string("MZ") + "installer body";

// `archive` with the unpacked size that its central directory declares for every entry
// replaced by `size`.
std::vector<std::uint8_t> declaring(std::vector<std::uint8_t> archive, std::uint32_t size) {
  // Matches the four signature bytes at every offset; the at + 28 bound keeps the size field,
  // bytes 24 to 27 after a match, inside the archive.
  const std::string signature("PK\x01\x02", 4);
  for (std::size_t at = 0; at + 28 <= archive.size(); ++at) {
    if (std::string(archive.begin() + at, archive.begin() + at + 4) != signature) continue;
    for (int byte = 0; byte < 4; ++byte) {
      // Stores size least significant byte first, so 3 GiB, which is 3221225472, becomes the bytes
      // 00 00 00 C0.
      archive[at + 24 + byte] = static_cast<std::uint8_t>(size >> (8 * byte));
    }
  }
  return archive;
}

// setup.exe plus count - 1 one-byte entries named f1 upward, so files(1000) holds exactly 1000
// entries.
std::vector<std::pair<std::string, std::string>> files(int count) {
  std::vector<std::pair<std::string, std::string>> entries{{"setup.exe", kExe}};
  for (int i = 1; i < count; ++i) entries.emplace_back("f" + std::to_string(i), "x");
  return entries;
}

class ArchiveLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    // TMPDIR is saved and pointed at tmp_, so whatever the installer code creates in the system
    // temp directory lands in the folder the refusal cases check; TearDown restores it, or unsets
    // it when it was unset before.
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    update_.product_name = "Halvorine";
    update_.version = "1.0.0";
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  updates_test::Folder tmp_;
  std::optional<std::string> saved_;
  Update update_;
};

TEST_F(ArchiveLimits, ArchivesPastTheBoundsAreRefusedWhole) {
  // 1000 entries is the most allowed and 1001 is one past it. 3 GiB passes the 2 GiB bound for one
  // entry. Three entries of 1.5 GiB each stay under that bound but total 4.5 GiB, past the 4 GiB
  // bound for the archive.
  const std::uint32_t gib = 1u << 30;
  const auto three = make_zip({{"setup.exe", kExe}, {"a.bin", "a"}, {"b.bin", "b"}});
  const struct {
    std::string name;
    std::vector<std::uint8_t> archive;
    std::string error;  // empty when the installer is found
  } cases[] = {
      {"1000 entries", make_zip(files(1000)), ""},
      {"1001 entries", make_zip(files(1001)), "the archive holds 1001 entries, more than 1000"},
      {"an entry of 3 GiB", declaring(make_zip({{"setup.exe", kExe}}), 3 * gib),
       "entry setup.exe unpacks to more than 2147483648 bytes"},
      {"three entries of 1.5 GiB", declaring(three, 3 * gib / 2),
       "the archive unpacks to more than 4294967296 bytes"},
  };
  for (const auto& c : cases) {
    const auto prepared = prepare_installer(update_, c.archive);
    if (c.error.empty()) {
      ASSERT_TRUE(prepared) << c.name << ": " << prepared.error();
      EXPECT_TRUE(prepared->command.program.ends_with("setup.exe")) << c.name;
      continue;
    }
    ASSERT_FALSE(prepared) << c.name;
    EXPECT_EQ(prepared.error(), c.error) << c.name;
    // A refused archive must leave the temp folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.path())) << c.name;
  }
}

}  // namespace
}  // namespace halvorine::updates
