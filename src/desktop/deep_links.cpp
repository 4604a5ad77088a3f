#include "desktop/deep_links.hpp"

namespace halvorine {

void on_second_instance(weft::App& app, std::vector<std::string> args, std::string cwd) {
  (void)app;
  (void)args;
  (void)cwd;
}

void handle_deep_links(const weft::App& app, std::vector<url::Url> links) {
  (void)app;
  (void)links;
}

std::optional<weft::Window> focus_main_window(const weft::App& app) {
  (void)app;
  return std::nullopt;
}

}  // namespace halvorine
