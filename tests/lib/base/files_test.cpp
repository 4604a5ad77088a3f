/*
 * Table-driven test of base::read_regular_file. It builds an empty file, a short file, a long
 * file, a symlink, a FIFO and a folder, then reads each under a size limit, expecting the content
 * or nullopt.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/files.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, ReadsWhatFitsTheLimitAndNothingElse) {
  const test_support::TempFolder folder;
  test_support::write_file(folder / "empty", "");
  test_support::write_file(folder / "short", "abc");
  // Longer than one piece of the read, so the limit is met across pieces.
  const std::string big(40000, 'x');
  test_support::write_file(folder / "big", big);
  fs::create_symlink(folder / "short", folder / "link");
  // The assert stops the test before the table if the FIFO can't be made.
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_directory(folder / "folder");

  struct Case {
    const char* name;
    std::size_t limit;
    std::optional<std::string> expected;
  };
  // A limit equal to the size reads the file and one byte less fails, as with "abc" at limit 2;
  // the largest size_t also reads all of it.
  const Case cases[] = {
      {"empty", 0, ""},
      {"short", 3, "abc"},
      {"short", 2, std::nullopt},
      {"big", big.size(), big},
      {"big", big.size() - 1, std::nullopt},
      {"big", static_cast<std::size_t>(-1), big},
      {"link", 3, "abc"},
      // Nobody writes to the FIFO: a read that waited would never return.
      {"fifo", 100, std::nullopt},
      {"folder", 100, std::nullopt},
      {"missing", 100, std::nullopt},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT, so the trace names the row that failed.
    SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(base::read_regular_file(folder / c.name, c.limit), c.expected);
  }
}

}  // namespace
