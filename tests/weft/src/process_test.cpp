/*
 * Tests the process launcher. A missing program yields the OS error text, and a started program
 * receives each argument as a separate argv entry.
 */
#include "weft/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "test_support/file_watch.hpp"
#include "test_support/files.hpp"

namespace weft {
namespace {

TEST(ProcessTest, MissingProgramGivesTheOsErrorText) {
  // A bare program name and an absolute path both fail with the same "no such file" text.
  for (const std::string program : {"weft-no-such-program", "/nonexistent/weft-program"}) {
    auto started = spawn_process(program, {});
    ASSERT_FALSE(started) << program;
    EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
  }
}

TEST(ProcessTest, OsErrorText) {
  // The text is the system's message followed by the errno number in parentheses.
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(ProcessTest, StartsTheProgramWithItsArguments) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("weft-process-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto out = dir / "out";
  // Under sh -c the first argument after the script becomes $0, so "one two" checks that a space
  // stays inside one argument. Writing to a temporary name and then renaming makes the file appear
  // only when it is complete.
  ASSERT_TRUE(spawn_process(
      "sh", {"-c", "printf '%s|%s' \"$0\" \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"", "one two",
             "three", out.string()}));
  // The child is not waited for; wait for its file instead.
  ASSERT_TRUE(test_support::wait_for_file(out));
  EXPECT_EQ(test_support::read_file(out), "one two|three");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace weft
