// The companion program, as the Site's pages see it.
#include <optional>

#include "bridge/commands.hpp"
#include "connect/connect.hpp"
#include "desktop/desktop.hpp"
#include "weft/process.hpp"

namespace halvorine {

// Every awaited task below is named first: g++ 12 destroys temporaries of a
// co_await expression twice.

weft::Task<Answer> app_connect_status(weft::App app, weft::Window) {
  auto probe = probe_connect_daemon(app, connect_home());
  ConnectStatus status = ConnectStatus::Missing;
  if (co_await std::move(probe)) {
    status = ConnectStatus::Running;
  } else if (find_connect_exe()) {
    status = ConnectStatus::Installed;
  }
  co_return nlohmann::json(serialize_connect_status(status));
}

weft::Task<Answer> app_connect_open(weft::App app, weft::Window) {
  log_app(app.state<Desktop>(), "opening Halvorine Connect");
  // An installed companion is started even when its service already runs.
  if (const std::optional<std::filesystem::path> exe = find_connect_exe()) {
    if (auto started = weft::spawn_process(exe->string(), {}); !started) {
      co_return base::unexpected("couldn't start " + exe->string() + ": " + started.error());
    }
    co_return nlohmann::json();
  }
  auto probe = probe_connect_daemon(app, connect_home());
  if (const std::optional<url::Url> daemon = co_await std::move(probe)) {
    // The daemon's address may hold its password, which is no page's business.
    if (auto opened = open_in_browser_masked(app, *daemon); !opened) {
      co_return base::unexpected(opened.error());
    }
    co_return nlohmann::json();
  }
  co_return base::unexpected(std::string("Halvorine Connect isn't on this computer"));
}

}  // namespace halvorine
