// The release check against an update server that answers to harm: documents shaped to
// exhaust the reader, redirects that leave https, endpoints that can't be asked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/json.hpp"
#include "support/support.hpp"
#include "updates/checker.hpp"

namespace halvorine::updates {
namespace {

using updates_test::Route;
using updates_test::UpdateServer;

Route json_route(const std::string& body) {
  Route route;
  route.body = body;
  route.headers = {{"Content-Type", "application/json"}};
  return route;
}

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A newer release for this platform, with `extra` as one more key.
std::string manifest_with(const std::string& extra) {
  return R"({"version": "9.9.9", "url": "https://d.example/s.exe", "signature": "c2ln", "extra": )" +
         extra + "}";
}

class HostileServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new UpdateServer(); }
  static void TearDownTestSuite() { delete server_; }

  static std::string at(const std::string& path) { return server_->origin() + path; }

  static base::Result<std::optional<Update>> check(const std::vector<std::string>& endpoints) {
    CheckerSettings settings;
    settings.current_version = "0.1.0";
    std::vector<url::Url> urls;
    for (const auto& e : endpoints) urls.push_back(*url::Url::parse(e));
    CheckerBuilder builder(std::move(settings));
    if (auto set = builder.endpoints(std::move(urls)); !set) return base::unexpected(set.error());
    auto checker = std::move(builder).build();
    if (!checker) return base::unexpected(checker.error());
    return checker->check();
  }

  static inline UpdateServer* server_ = nullptr;
};

TEST_F(HostileServer, NestingPastTheLimitIsNoJson) {
  const struct {
    std::string path;
    std::string body;
    bool update;  // else the decoding error
  } cases[] = {
      {"/deep/at-limit", manifest_with(nested(json::kMaxDepth - 1)), true},
      {"/deep/one-more", manifest_with(nested(json::kMaxDepth)), false},
      {"/deep/300k", manifest_with(nested(300'000)), false},
      {"/deep/platforms",
       R"({"version": "9.9.9", "platforms": {"windows-x86_64": )" + nested(200'000) + "}}", false},
  };
  for (const auto& c : cases) {
    server_->route(c.path, json_route(c.body));
    const auto update = check({at(c.path)});
    if (c.update) {
      ASSERT_TRUE(update) << c.path << ": " << update.error();
      ASSERT_TRUE(update->has_value()) << c.path;
      EXPECT_EQ((*update)->raw_json, nlohmann::json::parse(c.body)) << c.path;
    } else {
      ASSERT_FALSE(update) << c.path;
      EXPECT_EQ(update.error(), "error decoding response body for url (" + at(c.path) + ")");
    }
  }
}

}  // namespace
}  // namespace halvorine::updates
