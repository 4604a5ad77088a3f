// What the release-check tests share: a check over endpoints written as text, and
// the outcome that a walk over them must end in.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "updates/checker.hpp"

namespace halvorine::updates::test {

/// The release check of `settings` over `endpoints` (each a valid address): the
/// builder's error, or what the check gives.
inline base::Result<std::optional<Update>> check_endpoints(
    const std::vector<std::string>& endpoints, CheckerSettings settings) {
  std::vector<url::Url> urls;
  for (const auto& e : endpoints) urls.push_back(*url::Url::parse(e));
  CheckerBuilder builder(std::move(settings));
  if (auto set = builder.endpoints(std::move(urls)); !set) return base::unexpected(set.error());
  auto checker = std::move(builder).build();
  if (!checker) return base::unexpected(checker.error());
  return checker->check();
}

/// A walk over `endpoints` and what it must end in: with `error` empty, a success
/// that finds an update or none as `update` says; else the walk's error text.
struct WalkCase {
  std::vector<std::string> endpoints;
  std::string error;
  bool update;
};

/// Checks the walk's `result` against `expected`, naming `label` in every failure.
inline void expect_walk(const base::Result<std::optional<Update>>& result, const WalkCase& expected,
                        const std::string& label) {
  if (expected.error.empty()) {
    ASSERT_TRUE(result) << label << ": " << result.error();
    EXPECT_EQ(result->has_value(), expected.update) << label;
  } else {
    ASSERT_FALSE(result) << label;
    EXPECT_EQ(result.error(), expected.error) << label;
  }
}

}  // namespace halvorine::updates::test
