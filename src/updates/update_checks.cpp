#include "updates/update_checks.hpp"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/desktop.hpp"
#include "desktop/page_events.hpp"
#include "updates/checker.hpp"
#include "updates/download.hpp"
#include "updates/endpoints.hpp"

namespace halvorine::updates {
namespace {

struct Downloaded {
  Update update;
  ByteBuffer installer;
};

bool has_configured_endpoints(const weft::App& app) {
  const auto* settings = app.context().component("updater");
  if (settings == nullptr || !settings->is_object()) return false;
  const auto endpoints = settings->find("endpoints");
  return endpoints != settings->end() && endpoints->is_array() && !endpoints->empty();
}

// The blocking part of a pass: endpoints, release check and download. Nothing is
// kept of a release whose installer does not verify.
base::Result<std::optional<Downloaded>> check_and_download(const weft::App& app,
                                                           const std::string& variable) {
  using Found = std::optional<Downloaded>;
  auto endpoints = update_endpoints(app, variable);
  if (!endpoints) return base::unexpected(std::move(endpoints).error());
  const CheckerSettings settings = checker_settings(app);
  const DownloadSettings download_settings{settings.updater, kDownloadTimeout};
  CheckerBuilder builder(settings);
  if (auto set = builder.endpoints(std::move(*endpoints)); !set) {
    return base::unexpected(set.error());
  }
  auto checker = std::move(builder).build();
  if (!checker) return base::unexpected(std::move(checker).error());
  auto offered = checker->check();
  if (!offered) return base::unexpected(std::move(offered).error());
  if (!*offered) return Found();
  auto installer = download(**offered, download_settings);
  if (!installer) return base::unexpected(std::move(installer).error());
  return Found(Downloaded{std::move(**offered), std::move(*installer)});
}

weft::Task<void> run_update_pass(weft::App app, std::string variable) {
  Desktop& desktop = app.state<Desktop>();
  if (desktop.update.ready()) co_return;
  // Named rather than temporary: g++ 12 destroys temporaries of a co_await
  // expression twice.
  auto job = [app, variable] { return check_and_download(app, variable); };
  auto checked = weft::blocking(app, std::move(job));
  auto found = co_await std::move(checked);
  if (!found) {
    log_app(desktop, "app updates: " + found.error());
    co_return;
  }
  if (!*found) co_return;
  const std::string version = (*found)->update.version;
  // Stored before the event, so that a page reacting to it finds the version.
  desktop.update.store(std::move((*found)->update), std::move((*found)->installer));
  log_app(desktop, "app updates: " + version + " downloaded, installs on restart");
  broadcast_page_event(app, "halvorine-app:update");
}

}  // namespace

void start_update_checks(const weft::App& app, std::string variable) {
  if (!has_configured_endpoints(app) && !env_url(variable)) return;
  weft::spawn(app, run_update_loop(app, std::move(variable)));
}

weft::Task<void> run_update_loop(weft::App app, std::string variable) {
  for (;;) {
    auto pass = run_update_pass(app, variable);
    try {
      co_await std::move(pass);
    } catch (const std::exception& error) {
      // Memory running out in the middle of a download, say: that pass failed, and
      // the next one still comes.
      log_app(app.state<Desktop>(), std::string("app updates: ") + error.what());
    }
    auto sleep = weft::sleep(app, kCheckInterval);
    co_await std::move(sleep);
  }
}

}  // namespace halvorine::updates
