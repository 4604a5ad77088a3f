// Runs every case of the URL Standard's conformance data (data/urltestdata.json,
// described in data/README.md) through the parser. Inputs are copied into heap
// buffers of exactly their size so that the sanitizers see any over-read.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/form.hpp"
#include "url/url.hpp"

namespace {

struct Case {
  std::size_t index;
  nlohmann::json data;
};

// The cases of the data file; with `relative_only`, only those marked "relativeTo".
std::vector<Case> load_cases(bool relative_only) {
  std::ifstream file(URL_TEST_DATA);
  const nlohmann::json all = nlohmann::json::parse(file);
  std::vector<Case> cases;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Strings between the cases are comments.
    if (!all[i].is_object()) continue;
    if (relative_only && !all[i].contains("relativeTo")) continue;
    cases.push_back({i, all[i]});
  }
  return cases;
}

// A copy of `text` in an allocation of exactly its size.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::string& text)
      : size_(text.size()), bytes_(std::make_unique<char[]>(text.size())) {
    std::memcpy(bytes_.get(), text.data(), text.size());
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

base::Expected<url::Url, url::ParseError> parse_exact(const std::string& input,
                                                      const url::Url* base = nullptr) {
  const ExactBuffer buffer(input);
  return url::Url::parse(buffer.view(), base);
}

// The URL API's attributes, as the data states them.
std::string search_of(const url::Url& url) {
  const auto query = url.query();
  return query && !query->empty() ? "?" + std::string(*query) : "";
}

std::string hash_of(const url::Url& url) {
  const auto fragment = url.fragment();
  return fragment && !fragment->empty() ? "#" + std::string(*fragment) : "";
}

std::string host_of(const url::Url& url) {
  std::string host = url.host_text().value_or("");
  if (url.port()) host += ":" + std::to_string(*url.port());
  return host;
}

void check_case(const nlohmann::json& data) {
  const std::string input = data["input"];

  std::optional<url::Url> base;
  if (!data["base"].is_null()) {
    const std::string base_text = data["base"];
    auto parsed = parse_exact(base_text);
    ASSERT_TRUE(parsed) << "base " << base_text << " failed: " << url::message(parsed.error());
    base = std::move(*parsed);
  }
  const auto result = parse_exact(input, base ? &*base : nullptr);

  if (data.value("failure", false)) {
    EXPECT_FALSE(result) << "parsed as " << result->href();
    // A failing input must also fail as a base of its own.
    EXPECT_FALSE(parse_exact(input));
    return;
  }
  ASSERT_TRUE(result) << "failed: " << url::message(result.error());
  const url::Url& url = *result;
  EXPECT_EQ(url.href(), data["href"]);
  EXPECT_EQ(std::string(url.scheme()) + ":", data["protocol"]);
  EXPECT_EQ(url.username(), data["username"]);
  EXPECT_EQ(url.password(), data["password"]);
  EXPECT_EQ(host_of(url), data["host"]);
  EXPECT_EQ(url.host_text().value_or(""), data["hostname"]);
  EXPECT_EQ(url.port() ? std::to_string(*url.port()) : "", data["port"]);
  EXPECT_EQ(url.path(), data["pathname"]);
  EXPECT_EQ(search_of(url), data["search"]);
  EXPECT_EQ(hash_of(url), data["hash"]);
  if (data.contains("searchParams")) {
    EXPECT_EQ(url::serialize_form(url::parse_form(url.query().value_or(""))), data["searchParams"]);
  }
  if (data.contains("origin")) {
    EXPECT_EQ(url.origin().serialize(), data["origin"]);
  }

  // The serialization reads back as itself.
  const auto again = parse_exact(url.href());
  ASSERT_TRUE(again) << "href failed to parse again: " << url::message(again.error());
  EXPECT_EQ(again->href(), url.href());
}

// Cases marked "relativeTo" fail without a base but parse against a base with a
// hierarchical path ("non-opaque-path-base") or against any base ("any-base").
void check_relative_case(const nlohmann::json& data) {
  const std::string input = data["input"];

  // Which hierarchical base is left open: "https:@/x" needs an https one.
  bool parsed_somewhere = false;
  for (const char* base_text :
       {"http://example.org/foo/bar", "https://example.org/foo/bar", "file:///C:/foo/bar"}) {
    const auto base = parse_exact(base_text);
    ASSERT_TRUE(base);
    if (parse_exact(input, &*base)) parsed_somewhere = true;
  }
  EXPECT_TRUE(parsed_somewhere);
  if (data["relativeTo"] == "any-base") {
    const auto opaque_base = parse_exact("sc:opaque?q");
    ASSERT_TRUE(opaque_base);
    EXPECT_TRUE(parse_exact(input, &*opaque_base));
  }
}

// One test runs all cases (a process per case costs minutes under the
// sanitizers); each failure names its entry and the entry's text.
TEST(Conformance, EveryCaseParsesAsTheDataSays) {
  const std::vector<Case> cases = load_cases(false);
  ASSERT_GT(cases.size(), 800u);
  for (const Case& c : cases) {
    SCOPED_TRACE("entry " + std::to_string(c.index) + ": " + c.data.dump());
    check_case(c.data);
  }
}

TEST(Conformance, RelativeOnlyCasesParseAgainstABase) {
  const std::vector<Case> cases = load_cases(true);
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("entry " + std::to_string(c.index) + ": " + c.data.dump());
    check_relative_case(c.data);
  }
}

}  // namespace
