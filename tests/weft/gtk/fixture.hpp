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

/// What X says of a client window, in the members of the test app's "state"
/// answer: the frame's corner (the client's less the frame's left and top
/// sides), the client's size, and the window manager's states. An iconified
/// window has no place on the screen to compare.
inline json as_answered(const Display::State& x) {
  json state = {{"maximized", x.maximized}, {"minimized", x.iconic}};
  if (!x.iconic) {
    const std::vector<long> frame = x.frame.empty() ? std::vector<long>{0, 0, 0, 0} : x.frame;
    state["x"] = x.geometry.x - frame[0];
    state["y"] = x.geometry.y - frame[2];
    state["width"] = x.geometry.width;
    state["height"] = x.geometry.height;
  }
  return state;
}

/// Whether `answer` holds every member of `wanted` with the same value.
inline bool holds_all(const json& answer, const json& wanted) {
  for (const auto& [key, value] : wanted.items()) {
    if (answer.value(key, json()) != value) return false;
  }
  return true;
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
