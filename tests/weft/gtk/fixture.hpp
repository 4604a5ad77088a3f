// The fixture of the framework's end-to-end tests: a Site and a home of their
// own, and the test app started on them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"

namespace weft::e2e {

inline bool is_page(const json& result, const std::string& page) {
  return result.value("page", "") == page;
}

inline json ok(json value) {
  return {{"ok", true}, {"value", std::move(value)}};
}
inline json refused(json value) {
  return {{"ok", false}, {"value", std::move(value)}};
}

class Framework : public ::testing::Test {
 protected:
  std::unique_ptr<Process> start(std::vector<std::string> args) {
    args.insert(args.begin(), {"--site", site.origin()});
    auto app = start_app(home, WEFT_E2E_APP, args);
    EXPECT_TRUE(app->wait_for_event("setup")) << "the app didn't start";
    return app;
  }
  std::string page(const std::string& path) const { return site.origin() + path; }

  Site site;
  Home home;
};

}  // namespace weft::e2e
