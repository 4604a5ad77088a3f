// A later launch of the app, built as main builds it but on the headless backend:
// its single-instance plug-in hands this process's arguments to the running
// instance and ends it with exit code 0. Ends with 3 when it was the first launch
// after all, 4 when the build failed.
#include <cstdio>

#include "main/context.hpp"
#include "main/main.hpp"
#include "weft/headless/headless.hpp"

int main(int argc, char** argv) {
  auto site = halvorine::resolve_site("https://halvorine.example");
  if (!site) return 4;
  weft::Builder builder(std::make_shared<weft::headless::HeadlessBackend>(),
                        std::vector<std::string>(argv, argv + argc));
  halvorine::assemble(builder, std::move(*site));
  auto app = std::move(builder).build(halvorine::build_context(halvorine::embedded_assets()));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 4;
  }
  return 3;
}
