// The app itself, under a display, against the local test Site: a frame of the
// Site navigates itself over and over to a non-web address a megabyte long,
// while the Site's page goes on calling the bridge.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "page_fixture.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::json;

std::uintmax_t size_or_zero(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

TEST_F(ShellRestE2e, AFloodOfRefusedHugeAddressesKeepsTheLogSmallAndTheSiteAnswered) {
  constexpr int kTries = 20;
  start_app({open_page("src/desktop/log_flood.html?n=" + std::to_string(kTries))});

  // Every call the page made while the frame navigated was answered.
  const std::vector<json> answered = page_results("desktop_log_flood", "answered");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered.front()["tried"], kTries);
  EXPECT_EQ(answered.front()["failed"], 0);
  EXPECT_GE(answered.front()["calls"].get<long>(), 2);
  RecordProperty("calls", answered.front()["calls"].dump());
  RecordProperty("call_median_ms", answered.front()["medianMs"].dump());
  RecordProperty("call_max_ms", answered.front()["maxMs"].dump());

  // The short address the frame tries last ends the run of huge ones: by then
  // the log has told how often the huge one came.
  ASSERT_TRUE(logged("not opening x-flood:done")) << log().substr(0, 1000);
  const std::uintmax_t bytes = size_or_zero(log_file()) + size_or_zero(log_file().string() + ".1");
  RecordProperty("log_bytes", std::to_string(bytes));
  EXPECT_LT(bytes, std::uintmax_t{64 * 1024});

  const std::vector<std::string> lines = weft::e2e::whole_lines(log());
  std::vector<std::string> flood;
  for (const std::string& line : lines) {
    if (line.find(" [app] not opening x-flood:a") != std::string::npos ||
        line.find(" [app] last message repeated ") != std::string::npos) {
      flood.push_back(line);
    }
  }
  // The huge address once, cut, then what became of the others.
  ASSERT_FALSE(flood.empty());
  EXPECT_NE(flood.front().find("aaaa\xE2\x80\xA6 ["), std::string::npos) << flood.front().size();
  EXPECT_TRUE(flood.front().ends_with(" bytes cut]")) << flood.front().size();
  for (std::size_t i = 1; i < flood.size(); ++i) {
    EXPECT_NE(flood[i].find(" [app] last message repeated "), std::string::npos)
        << flood[i].substr(0, 80);
  }
}

}  // namespace
}  // namespace halvorine::e2e
