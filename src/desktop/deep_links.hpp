// What the running app does with a second launch and the links it hands over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "url/url.hpp"
#include "weft/app.hpp"
#include "weft/window.hpp"

namespace halvorine {

void on_second_instance(weft::App& app, std::vector<std::string> args, std::string cwd);
void handle_deep_links(const weft::App& app, std::vector<url::Url> links);
/// Unminimizes, shows and focuses "main", else any open window.
std::optional<weft::Window> focus_main_window(const weft::App& app);

}  // namespace halvorine
