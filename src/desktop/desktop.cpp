#include "desktop/desktop.hpp"

#include <utility>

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

bool ClosingLabels::insert(const std::string& label) {
  const std::lock_guard lock(mutex_);
  return labels_.insert(label).second;
}

bool ClosingLabels::contains(const std::string& label) const {
  const std::lock_guard lock(mutex_);
  return labels_.contains(label);
}

Desktop::Desktop(Site site, std::optional<std::filesystem::path> log_path)
    : site(std::move(site)), log(std::move(log_path)) {}

std::string address_for_log(const url::Url& address) {
  const std::string& text = address.href();
  if (address.password().empty()) return text;
  // The serializer writes "scheme://user:password@" and percent-encodes "@" inside
  // user information, so the first "@" ends the password.
  const std::size_t begin = text.find(':', address.scheme().size() + 3);
  const std::size_t end = text.find('@', begin);
  return text.substr(0, begin + 1) + "***" + text.substr(end);
}

void log_app(const Desktop& desktop, std::string_view message) {
  desktop.log.write(message);
}

weft::FaultHook log_panic(weft::App app, weft::FaultHook previous) {
  return [app = std::move(app), previous = std::move(previous)](const weft::FaultInfo& info) {
    const weft::FaultInfo location{std::nullopt, info.file, info.line, info.column};
    app.state<Desktop>().log.write_fault(weft::describe(location), info.message);
    if (previous) previous(info);
  };
}

void broadcast_page_event(const weft::App& app, std::string_view name) {
  std::string script = page_event_script(name);
  if (app.on_ui_thread()) {
    dispatch_in_site_pages(app, script);
    return;
  }
  weft::spawn(app, dispatch_on_ui(app, std::move(script)));
}

}  // namespace halvorine
