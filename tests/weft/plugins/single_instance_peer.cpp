// A later launch for the single-instance tests: builds an app with the plug-in,
// which hands this process's arguments over and ends it with exit code 0. Ends
// with 3 when it was the first launch after all, 4 when the build failed.
#include <cstdio>

#include "weft/app.hpp"
#include "weft/headless/headless.hpp"
#include "weft/plugins/single_instance.hpp"

int main(int argc, char** argv) {
  weft::Builder builder(std::make_shared<weft::headless::HeadlessBackend>(),
                        std::vector<std::string>(argv, argv + argc));
  builder.plugin(weft::plugins::single_instance([](weft::App&, auto, auto) {}));
  weft::Context context;
  context.identifier = "app.test.plugins";
  context.authority = std::make_shared<weft::Authority>(weft::Manifests{});
  auto app = std::move(builder).build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 4;
  }
  return 3;
}
