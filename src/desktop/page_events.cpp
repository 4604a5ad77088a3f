#include "desktop/page_events.hpp"

#include <string>
#include <utility>

#include "desktop/desktop.hpp"
#include "json/json.hpp"
#include "weft/task.hpp"

namespace halvorine {

namespace {

std::string page_event_script(std::string_view name) {
  return "window.dispatchEvent(new Event(" + json::quote(name) + "))";
}

void dispatch_in_site_pages(const weft::App& app, const std::string& script) {
  const Desktop& desktop = app.state<Desktop>();
  for (const weft::Window& window : app.windows()) {
    const auto page = window.url();
    if (!page || !is_site_page(desktop.site.url, *page)) continue;
    (void)window.eval(script);
  }
}

// A window's address can be read only on the UI thread, so a worker hands the
// whole broadcast over to it.
weft::Task<void> dispatch_on_ui(weft::App app, std::string script) {
  co_await weft::on_ui(app, [&] { dispatch_in_site_pages(app, script); });
}

}  // namespace

void broadcast_page_event(const weft::App& app, std::string_view name) {
  std::string script = page_event_script(name);
  if (app.on_ui_thread()) {
    dispatch_in_site_pages(app, script);
    return;
  }
  weft::spawn(app, dispatch_on_ui(app, std::move(script)));
}

}  // namespace halvorine
