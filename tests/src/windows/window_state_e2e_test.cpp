// The bridge's answer to window.isMaximized() when the window manager, not the
// page, maximizes, iconifies, shows and unmaximizes the app's window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "window_manager.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::Display;
using weft::e2e::json;
using weft::e2e::Process;
using weft::e2e::Site;
using weft::e2e::WindowManager;

using ShellWindowStateE2e = AppE2e;

TEST_F(ShellWindowStateE2e, IsMaximizedFollowsTheWindowManager) {
  Site site(kPort);
  Process& app = start_app({"halvorine://open?path=/p/src/windows/window-state.html"});
  const auto report = [&](const std::string& kind, const json& fields) {
    return site.wait_for_result([&](const json& r) {
      if (r.value("page", "") != "window-state" || r.value("kind", "") != kind) return false;
      for (const auto& [key, value] : fields.items()) {
        if (r.value(key, json()) != value) return false;
      }
      return true;
    });
  };
  ASSERT_TRUE(report("change", {{"maximized", false}}));
  Display display;
  WindowManager manager;
  const auto window = display.wait_for_window(app.pid());
  ASSERT_TRUE(window);

  const auto reached = [&](bool (*holds)(const Display::State&)) {
    return display.wait_for_state(*window, holds).has_value();
  };
  manager.maximize(*window, true);
  ASSERT_TRUE(reached([](const Display::State& x) { return x.maximized; }));
  EXPECT_TRUE(report("change", {{"maximized", true}})) << "maximized by the window manager";

  // Iconified and shown again, the window stays maximized.
  manager.minimize(*window);
  ASSERT_TRUE(reached([](const Display::State& x) { return x.iconic; }));
  const auto hidden = report("visibility", {{"hidden", true}});
  ASSERT_TRUE(hidden);
  EXPECT_EQ((*hidden)["maximized"], true) << "iconified by the window manager";
  manager.activate(*window);
  ASSERT_TRUE(reached([](const Display::State& x) { return !x.iconic && x.mapped; }));
  const auto shown = report("visibility", {{"hidden", false}});
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["maximized"], true) << "shown again by the window manager";
  EXPECT_TRUE(display.state(*window)->maximized);

  manager.maximize(*window, false);
  ASSERT_TRUE(reached([](const Display::State& x) { return !x.maximized; }));
  EXPECT_TRUE(site.wait_for_results([](const json& all) {
    std::vector<json> changes;
    for (const auto& r : all) {
      if (r.value("page", "") == "window-state" && r.value("kind", "") == "change") {
        changes.push_back(r["maximized"]);
      }
    }
    return changes == std::vector<json>{false, true, false};
  })) << "unmaximized by the window manager: "
      << site.results();
}

}  // namespace
}  // namespace halvorine::e2e
