// A headless app for the framework's tests: built, started and driven on the
// test thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/app.hpp"
#include "weft/headless/headless.hpp"
#include "weft/ipc.hpp"
#include "weft/task.hpp"

namespace weft::test {

/// The app's own pages and a remote site granted every command of the test app.
inline Capability everything(std::vector<std::string> permissions) {
  Capability capability;
  capability.identifier = "test-pages";
  capability.remote_urls = {"https://site.example/*"};
  capability.windows = {"*"};
  capability.permissions = std::move(permissions);
  return capability;
}

/// The app manifest: allow-{command} for each command.
inline Manifests manifests_allowing(const std::vector<std::string>& commands) {
  Manifest app;
  for (const auto& command : commands) {
    app.permissions["allow-" + command] = Permission{"allow-" + command, {command}, {}};
    app.permissions["deny-" + command] = Permission{"deny-" + command, {}, {command}};
  }
  return Manifests{{"__app-acl__", app}};
}

inline Context test_context(Manifests manifests = {}) {
  Context context;
  context.product_name = "Test";
  context.version_text = "0.1.0";
  context.identifier = "app.test.weft";
  context.authority = std::make_shared<Authority>(std::move(manifests));
  return context;
}

struct Harness {
  std::shared_ptr<headless::HeadlessBackend> backend =
      std::make_shared<headless::HeadlessBackend>();
  std::optional<App> app;
  std::vector<RunEvent> run_events;

  /// Builds `builder` and starts the loop; the build must succeed.
  void start(Builder builder, Context context = test_context()) {
    auto built = std::move(builder).build(std::move(context));
    if (!built) throw std::runtime_error("build failed: " + built.error());
    app.emplace(*built);
    backend->start(*app, [this](App&, const RunEvent& event) { run_events.push_back(event); });
  }

  Builder builder() { return Builder(backend, {"/usr/bin/test-app"}); }

  Window open(const std::string& label, const std::string& url = "https://site.example/") {
    auto window = app->window_builder(label, url).build();
    if (!window) throw std::runtime_error("window failed: " + window.error());
    backend->set_url(label, url);
    return *window;
  }
};

}  // namespace weft::test
