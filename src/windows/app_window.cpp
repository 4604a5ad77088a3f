#include "windows/app_window.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "bridge/bridge_script.hpp"
#include "bridge/commands.hpp"
#include "desktop/desktop.hpp"
#include "json/json.hpp"
#include "links/links.hpp"
#include "windows/guards.hpp"
#include "windows/page_loads.hpp"

namespace halvorine {

namespace {

constexpr weft::Rgba kBlack{0, 0, 0, 255};

std::string window_label(std::uint64_t number) {
  return number == 0 ? "main" : "window-" + std::to_string(number + 1);
}

// The path goes onto the Site origin as a relative reference; one that doesn't
// parse leaves the window at the origin itself.
url::Url start_address(const url::Url& site, const std::string& path) {
  auto joined = site.join(path);
  return joined ? std::move(*joined) : site;
}

std::optional<url::Url> dev_url(const weft::App& app) {
  const auto& text = app.context().dev_url;
  if (!text) return std::nullopt;
  auto parsed = url::Url::parse(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// What app_open_window accepts: an app page path that can't be read as a
// scheme-relative address.
bool is_openable_path(const std::string& path) {
  return !path.empty() && path.front() == '/' && !(path.size() > 1 && path[1] == '/') &&
         is_app_path(path);
}

weft::Task<void> open_and_log(weft::App app, std::string path, bool name_the_path) {
  const auto window = co_await weft::on_ui(app, [&] { return open_app_window(app, path); });
  if (window) co_return;
  log_app(app.state<Desktop>(), name_the_path ? "couldn't open " + path + ": " + window.error()
                                              : "couldn't open a window: " + window.error());
}

}  // namespace

base::Result<weft::Window> open_app_window(const weft::App& app, const std::string& path) {
  Desktop& desktop = app.state<Desktop>();
  const std::string label = window_label(desktop.windows_opened.fetch_add(1));
  const url::Url start = start_address(desktop.site.url, path);

  // Both filters send pages to the browser through the one gate of the window.
  const BrowserGate gate(app, label);
  weft::WindowBuilder builder(app, label, weft::asset_url("index.html"));
  builder.title("Halvorine")
      .inner_size({1440, 900})
      .min_inner_size({960, 600})
      .center()
      .theme(weft::Theme::Dark)
      .background_color(kBlack)
      .webview_background_color(kBlack)
      .drag_drop_handler(false)
      .on_page_load(handle_page_load)
      .initialization_script("window.__HALVORINE_START__ = " + json::quote(start.href()) + ";")
      // The bridge reports "windows" on every system: the Site knows the app by that value.
      .initialization_script(bridge_script(desktop.site.origin_text(), app.context().version_text,
                                           "windows", desktop.site.scheme))
      .on_navigation(
          [app, site = desktop.site.url, dev = dev_url(app), gate](const url::Url& target) {
            return allow_navigation(app, site, dev, gate, target);
          })
      .on_new_window([app, site = desktop.site.url, gate](const url::Url& requested) {
        return handle_new_window(app, site, gate, requested);
      })
      .decorations(false);

  auto window = builder.build();
  if (!window) return window;
  if (auto handed = window->with_webview(configure_web_view); !handed) {
    log_app(desktop, "couldn't set up the web view: " + handed.error());
  }
  return window;
}

void configure_web_view(weft::PlatformWebview& webview) {
  // Each setting applies where the platform has it; a missing one skips only itself.
  webview.set_status_bar_enabled(false);
  webview.set_zoom_control_enabled(false);
  webview.set_browser_accelerator_keys_enabled(false);
  webview.set_password_autosave_enabled(false);
  webview.set_general_autofill_enabled(false);
  webview.set_pinch_zoom_enabled(false);
}

weft::Task<void> open_window_task(weft::App app, std::string path) {
  co_await open_and_log(std::move(app), std::move(path), false);
}

weft::Task<void> open_link_window_task(weft::App app, std::string path) {
  co_await open_and_log(std::move(app), std::move(path), true);
}

weft::Task<Answer> app_open_window(weft::App app, weft::Window, std::string path) {
  if (!is_openable_path(path)) co_return base::unexpected("not a page of the app: " + path);
  const auto window = co_await weft::on_ui(app, [&] { return open_app_window(app, path); });
  if (!window) co_return base::unexpected(window.error());
  co_return nlohmann::json();
}

}  // namespace halvorine
