// Saved window geometry from a file that a user edited, or that another program or
// a full disk damaged: the window opens as if nothing was saved, and the app goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/temp_folder.hpp"
#include "weft/app.hpp"
#include "weft/headless/headless.hpp"
#include "weft/plugins/window_state.hpp"

namespace weft::plugins {
namespace {

using test_support::TempFolder;

constexpr std::uint32_t kAll = kSize | kPosition | kMaximized;

class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1); }

  std::filesystem::path file() const { return temp.path() / "app.test.state/.window-state.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    std::filesystem::remove(file());
    test_support::write_file(file(), text);
  }

  // Builds an app with the plug-in, opens "main" and gives its state as built.
  WindowState open_main() {
    backend = std::make_shared<headless::HeadlessBackend>();
    Builder builder(backend, {"/usr/bin/test-app"});
    builder.plugin(window_state(kAll));
    Context context;
    context.product_name = "Test";
    context.version_text = "0.1.0";
    context.identifier = "app.test.state";
    context.authority = std::make_shared<Authority>(Manifests{});
    auto built = std::move(builder).build(std::move(context));
    EXPECT_TRUE(built) << (built ? "" : built.error());
    app.emplace(*built);
    backend->start(*app, [](App&, const RunEvent&) {});
    EXPECT_TRUE(app->window_builder("main", "https://site.example/").build());
    return backend->window("main").state;
  }
  // Moves "main" and closes it, which saves its geometry.
  void move_and_close() {
    ASSERT_TRUE(backend->set_geometry("main", std::pair{5, 6}, Size{640, 480}));
    ASSERT_TRUE(backend->request_close("main"));
    backend->run_until_idle();
  }

  TempFolder temp;
  std::shared_ptr<headless::HeadlessBackend> backend;
  std::optional<App> app;
};

// The state of a window for which nothing was saved.
void expect_nothing_restored(const WindowState& state) {
  EXPECT_EQ(state.inner_size.width, 800);
  EXPECT_EQ(state.inner_size.height, 600);
  EXPECT_EQ(std::pair(state.x, state.y), std::pair(0, 0));
  EXPECT_FALSE(state.maximized);
}

TEST_F(WindowStateFile, AValueOutOfRangeOrOfTheWrongTypeRestoresNothingForThatWindow) {
  const std::vector<std::string> entries = {
      R"({"x": 3e9, "y": 9})",
      R"({"x": 9, "y": 2147483648})",
      R"({"x": -32768, "y": 0})",
      R"({"x": 1.5, "y": 2})",
      R"({"x": "1", "y": 2})",
      R"({"x": 1, "y": null, "width": 700, "height": 500})",
      R"({"width": 1e300, "height": 500, "x": 1, "y": 2})",
      R"({"width": 32768, "height": 500})",
      R"({"width": 0, "height": 500})",
      R"({"width": -700, "height": 500})",
      R"({"width": 700, "height": [500]})",
      R"({"width": 700, "height": 500, "maximized": 1})",
      R"({"width": 700, "height": 500, "maximized": "true"})",
      R"([700, 500, 1, 2, true])",
      R"("main")",
  };
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    write(R"({"other": {"width": 1}, "main": )" + entry + "}");
    expect_nothing_restored(open_main());
  }
}

TEST_F(WindowStateFile, TheLargestGeometryIsRestored) {
  write(R"({"main": {"x": -32767, "y": 32767, "width": 32767, "height": 1, "maximized": true,
                     "visible": "other keys are left alone"}})");
  const WindowState state = open_main();
  EXPECT_EQ(state.inner_size.width, 32767);
  EXPECT_EQ(state.inner_size.height, 1);
  EXPECT_EQ(std::pair(state.x, state.y), std::pair(-32767, 32767));
  EXPECT_TRUE(state.maximized);
}

TEST_F(WindowStateFile, ADamagedFileNeverStopsTheApp) {
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"nested a million deep in the window's entry", [&] { write(R"({"main": )" + deep + "}"); }},
      {"nested a million deep in another window's entry",
       [&] { write(R"({"main": {"x": 1, "y": 2}, "other": )" + deep + "}"); }},
      {"cut short by a full disk", [&] { write(R"({"main": {"x": 1, "y")"); }},
      {"not UTF-8", [&] { write("{\"main\": {\"x\": 1, \"y\": 2}, \"\xff\": 1}"); }},
      {"a FIFO",
       [&] {
         std::filesystem::remove(file());
         ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(file().parent_path());
    c.make();
    expect_nothing_restored(open_main());
    move_and_close();
    // Saved again over whatever was there, as an ordinary file.
    ASSERT_TRUE(std::filesystem::is_regular_file(file()));
    EXPECT_EQ(nlohmann::json::parse(test_support::read_file(file())),
              nlohmann::json::parse(R"({"main": {"width": 640.0, "height": 480.0, "x": 5,
                                                 "y": 6, "maximized": false}})"));
  }
}

}  // namespace
}  // namespace weft::plugins
