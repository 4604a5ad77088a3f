/*
 * Brings up the shell inside the setup callback: setup_app stores the Desktop state, writes a
 * start line to the app log, wraps the fault hook, grants the Site's pages a capability, registers
 * the deep-link scheme, opens the main window at a start path and starts update checks. start_path
 * takes that path from the command line, then from the deep-link plug-in's start-up links, and
 * otherwise falls back to the dashboard. Only the capability and the window can fail setup; a
 * scheme that won't register is logged, and setup goes on.
 */
#include "main/setup.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/dispatch.hpp"
#include "desktop/desktop.hpp"
#include "links/links.hpp"
#include "updates/update_checks.hpp"
#include "weft/fault.hpp"
#include "weft/plugins/deep_link.hpp"
#include "windows/app_window.hpp"

namespace halvorine {

namespace {

// Turns a command name into its permission spelling: "a_b" becomes "a-b", giving "allow-a-b".
std::string kebab(std::string_view command) {
  std::string text(command);
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

weft::plugins::DeepLink& deep_link_plugin(const weft::App& app) {
  auto* plugin = app.plugin<weft::plugins::DeepLink>();
  // assemble installs this plug-in, so a missing one is a fault rather than an error to handle.
  if (plugin == nullptr) weft::fault("the deep-link plug-in isn't installed");
  return *plugin;
}

void register_scheme(const weft::App& app, const Desktop& desktop) {
  const auto registered = deep_link_plugin(app).register_scheme(desktop.site.scheme);
  if (!registered) {
    log_app(desktop, "couldn't register " + desktop.site.scheme + "://: " + registered.error());
  }
}

// An "open" link on the command line, else the first among the deep-link
// plug-in's start-up links, else the dashboard. Any other link is passed over
// silently: a sign-in hand-back at start-up belongs to no sign-in of this run.
std::string start_path(const weft::App& app, const std::string& scheme) {
  // link_from_args accepts only exactly one argument after the program path, so a launch with more
  // arguments skips this step.
  if (auto link = link_from_args(app.args(), scheme)) {
    if (auto path = link_open_path(scheme, std::move(*link))) return *path;
  }
  auto started_with = deep_link_plugin(app).start_urls();
  // The outer test is the plug-in's call succeeding; the inner one is that there are start-up
  // links at all.
  if (started_with && *started_with) {
    if (auto path = first_open_path(std::move(**started_with), scheme)) return *path;
  }
  return "/dashboard";
}

}  // namespace

weft::Capability site_page_capability(const Site& site) {
  weft::Capability capability;
  capability.identifier = "site-page";
  // Matches every path under the Site origin, whose serialized text carries no path of its own.
  capability.remote_urls = {site.origin_text() + "/*"};
  capability.windows = {"*"};
  capability.permissions = {"core:window:allow-start-dragging",
                            "core:window:allow-internal-toggle-maximize"};
  // Each dispatcher command adds one permission, after the two window permissions.
  for (const Command& command : kCommands) {
    capability.permissions.push_back("allow-" + kebab(command.name));
  }
  return capability;
}

base::Result<void> setup_app(weft::App& app, Site site) {
  std::optional<std::filesystem::path> log_path;
  // With no log folder, Desktop gets no log path.
  if (auto folder = app.log_dir()) log_path = *folder / "app.log";
  app.manage<Desktop>(std::move(site), std::move(log_path));

  const Desktop& desktop = app.state<Desktop>();
  log_app(desktop, "halvorine " + app.context().version_text + " (" + std::string(weft::kName) +
                       " " + std::string(weft::kVersion) + ") for " + desktop.site.origin_text());

  // Installed once Desktop exists; log_panic receives the hook that was in place before.
  weft::set_fault_hook(log_panic(app, weft::take_fault_hook()));

  if (auto granted = app.add_capability(site_page_capability(desktop.site)); !granted) {
    return granted;
  }
  register_scheme(app, desktop);

  if (auto window = open_app_window(app, start_path(app, desktop.site.scheme)); !window) {
    return base::unexpected(window.error());
  }
  // Update checks start only after the window has opened; an earlier return skips them.
  updates::start_update_checks(app, "HALVORINE_APP_UPDATE_URL");
  return {};
}

}  // namespace halvorine
