#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "connect/connect.hpp"

namespace halvorine {
namespace {

TEST(ReadDaemonFile, StrictRecordRules) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> pid;  // nothing: invalid
  };
  const std::vector<Case> cases = {
      {R"({"pid": 42, "url": "http://127.0.0.1:1/"})", 42},
      {" \t\r\n{\"url\": \"http://127.0.0.1/\", \"pid\": 7}\n ", 7},
      {R"({"pid": 1, "url": "u", "version": [1, {"x": null}]})", 1},
      {R"({"pid": 1, "url": "u", "extra": 1, "extra": 2})", 1},
      {R"([3, "http://127.0.0.1/"])", 3},
      {R"({"pid": 4294967295, "url": "u"})", 4294967295u},
      {R"({"pid": 0, "url": "u"})", 0},
      {"\xEF\xBB\xBF{\"pid\": 1, \"url\": \"u\"}", std::nullopt},
      {R"({"pid": 1, "url": "u"} x)", std::nullopt},
      {R"({"pid": 1, "url": "u"}{})", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {R"([3])", std::nullopt},
      {R"([3, "u", 4])", std::nullopt},
      {R"({"pid": 1})", std::nullopt},
      {R"({"url": "u"})", std::nullopt},
      {R"({"pid": 1, "pid": 1, "url": "u"})", std::nullopt},
      {R"({"Pid": 1, "url": "u"})", std::nullopt},
      {R"({"pid": 4294967296, "url": "u"})", std::nullopt},
      {R"({"pid": -1, "url": "u"})", std::nullopt},
      {R"({"pid": -0, "url": "u"})", std::nullopt},
      {R"({"pid": 1.0, "url": "u"})", std::nullopt},
      {R"({"pid": 1e0, "url": "u"})", std::nullopt},
      {R"({"pid": "1", "url": "u"})", std::nullopt},
      {R"({"pid": 1, "url": 5})", std::nullopt},
      {R"({"pid": 1, "url": null})", std::nullopt},
      {"{\"pid\": 1, \"url\": \"\xFF\"}", std::nullopt},
      {"null", std::nullopt},
      {"\"text\"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<DaemonFile> file = read_daemon_file(c.text);
    ASSERT_EQ(file.has_value(), c.pid.has_value()) << c.text;
    if (file) {
      EXPECT_EQ(file->pid, *c.pid) << c.text;
    }
  }
}

TEST(ReadDaemonFile, DecodesTheUrlsEscapes) {
  const std::optional<DaemonFile> file =
      read_daemon_file(R"({"pid": 9, "url": "http:\/\/127.0.0.1\u003a8080/"})");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->url, "http://127.0.0.1:8080/");
}

TEST(ReadHealth, ObjectOrOneElementArray) {
  struct Case {
    std::string body;
    std::optional<std::uint32_t> pid;
  };
  const std::vector<Case> cases = {
      {R"({"pid": 5})", 5},
      {R"({"status": "ok", "pid": 5})", 5},
      {R"([5])", 5},
      {R"([5, 6])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"pid": 5.5})", std::nullopt},
      {"<html></html>", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Health> health = read_health(c.body);
    ASSERT_EQ(health.has_value(), c.pid.has_value()) << c.body;
    if (health) {
      EXPECT_EQ(health->pid, *c.pid) << c.body;
    }
  }
}

TEST(CheckDaemonUrl, OnlyHttpOnTheIpv4Loopback) {
  struct Case {
    std::string text;
    std::optional<std::string> href;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1", "http://127.0.0.1/"},
      {"http://127.0.0.1:4000/app/?x=1#f", "http://127.0.0.1:4000/app/?x=1#f"},
      {"HTTP://127.0.0.1:4000", "http://127.0.0.1:4000/"},
      {"http://127.1:4000", "http://127.0.0.1:4000/"},
      {"http://user:pw@127.0.0.1:4000/", "http://user:pw@127.0.0.1:4000/"},
      {"https://127.0.0.1:4000", std::nullopt},
      {"http://localhost:4000", std::nullopt},
      {"http://[::1]:4000", std::nullopt},
      {"http://127.0.0.2:4000", std::nullopt},
      {"ws://127.0.0.1:4000", std::nullopt},
      {"127.0.0.1:4000", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<url::Url> checked = check_daemon_url(c.text);
    ASSERT_EQ(checked.has_value(), c.href.has_value()) << c.text;
    if (checked) {
      EXPECT_EQ(checked->href(), *c.href);
    }
  }
}

}  // namespace
}  // namespace halvorine
