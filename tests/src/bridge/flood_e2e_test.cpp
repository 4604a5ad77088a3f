// The app itself, under a display, against the local test Site: a frame of
// another origin floods the app with page messages that carry a wrong invoke
// key, while the Site's page goes on calling the bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page_fixture.hpp"
#include "test_support/files.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::json;
using weft::e2e::Process;

constexpr std::string_view kFirstLine =
    "weft: dropped a page message with a wrong invoke key from window main";
constexpr std::string_view kMorePrefix = "weft: dropped ";
constexpr std::string_view kMoreSuffix = " more page messages with a wrong invoke key";

// What standard error says of dropped messages: its lines about them, how many
// messages those count, and whether every such line is one of the two forms.
struct Dropped {
  long lines = 0;
  long messages = 0;
  bool well_formed = true;
};

Dropped dropped(const std::string& text) {
  Dropped seen;
  for (const std::string& line : weft::e2e::whole_lines(text)) {
    if (!line.starts_with(kMorePrefix)) continue;  // WebKit's own lines
    ++seen.lines;
    if (line == kFirstLine) {
      seen.well_formed = seen.well_formed && seen.lines == 1;
      ++seen.messages;
      continue;
    }
    const std::size_t digits = line.size() - kMorePrefix.size() - kMoreSuffix.size();
    const std::string count =
        line.ends_with(kMoreSuffix) ? line.substr(kMorePrefix.size(), digits) : std::string();
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
        count.front() == '0') {
      seen.well_formed = false;
      continue;
    }
    seen.messages += std::stol(count);
  }
  return seen;
}

TEST_F(ShellRestE2e, AFloodOfWrongKeyMessagesGetsALineASecondAndTheSiteIsAnswered) {
  constexpr long kMessages = 20000;
  const std::filesystem::path errors = home_.root() / "stderr";
  const auto started = std::chrono::steady_clock::now();
  // The app's standard error goes to a file of the test's own.
  apps_.push_back(std::make_unique<Process>(
      "/bin/sh",
      std::vector<std::string>{"-c", "exec \"$0\" \"$1\" 2>\"$2\"", HALVORINE_TEST_SITE_APP,
                               open_page("src/bridge/flood.html?n=" + std::to_string(kMessages)),
                               errors.string()},
      environment_));

  // Every call the page made while the frame posted was answered.
  const std::vector<json> answered = page_results("bridge_flood", "answered");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered.front()["posted"], kMessages);
  EXPECT_GE(answered.front()["calls"].get<long>(), 2);
  RecordProperty("calls", answered.front()["calls"].dump());
  RecordProperty("call_median_ms", answered.front()["medianMs"].dump());
  RecordProperty("call_max_ms", answered.front()["maxMs"].dump());

  // Every dropped message is counted once the burst's last line is out: one line
  // for the first, then at most one a second.
  const std::optional<std::string> text = weft::e2e::wait_for_file(
      errors, [&](const std::string& now) { return dropped(now).messages >= kMessages; });
  ASSERT_TRUE(text) << dropped(test_support::read_file(errors)).messages << " counted";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const Dropped seen = dropped(*text);
  EXPECT_TRUE(seen.well_formed) << *text;
  EXPECT_EQ(seen.messages, kMessages);
  EXPECT_LE(seen.lines, 1 + static_cast<long>(seconds) + 1)
      << seen.lines << " lines in " << seconds << " s";
}

}  // namespace
}  // namespace halvorine::e2e
