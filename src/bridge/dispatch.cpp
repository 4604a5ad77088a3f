#include "bridge/dispatch.hpp"

#include <string>
#include <utility>

#include "bridge/commands.hpp"
#include "weft/task.hpp"

namespace halvorine {

namespace {

using UiCommand = Answer (*)(const weft::App&, const weft::Window&);
using TaskCommand = weft::Task<Answer> (*)(weft::App, weft::Window);

struct UiEntry {
  std::string_view name;
  UiCommand body;
};

constexpr UiEntry kUiCommands[] = {
    {"app_sign_in_start", app_sign_in_start},
    {"app_sign_in_state", app_sign_in_state},
    {"app_sign_in_take", app_sign_in_take},
    {"app_window_minimize", app_window_minimize},
    {"app_window_toggle_maximize", app_window_toggle_maximize},
    {"app_window_close", app_window_close},
    {"app_window_is_maximized", app_window_is_maximized},
    {"app_update_ready", app_update_ready},
    {"app_update_install", app_update_install},
};

void answer(weft::Responder& responder, const Answer& result) {
  if (result) {
    responder.resolve(nlohmann::json(*result));
  } else {
    responder.reject(nlohmann::json(result.error()));
  }
}

// The task commands own their request: the task answers it when the body ends.
// Should the task end early (a fault), the dropped responder rejects the call.
weft::Task<void> run_open_window(weft::InvokeRequest request, std::string path) {
  const Answer result =
      co_await app_open_window(request.webview().app(), request.webview(), std::move(path));
  answer(request.responder(), result);
}

weft::Task<void> run_task_command(weft::InvokeRequest request, TaskCommand body) {
  const Answer result = co_await body(request.webview().app(), request.webview());
  answer(request.responder(), result);
}

// A task command meets the Site guard when it arrives, as the UI-thread ones do,
// and again in its task: a page that is not the Site's when it asks is refused
// even if the window shows the Site by the time the task runs.
bool refused_on_arrival(const weft::App& app, weft::InvokeRequest& request) {
  auto guard = require_site_page(app, request.webview());
  if (guard) return false;
  request.responder().reject(nlohmann::json(guard.error()));
  return true;
}

}  // namespace

bool invoke_handler(weft::InvokeRequest& request) {
  const std::string& name = request.command();
  const weft::App app = request.webview().app();

  if (name == "app_open_window") {
    // The argument comes before the guard, whatever page sent the request.
    auto path = weft::command_arg_string(request, "path");
    if (!path) {
      request.responder().reject(nlohmann::json(path.error()));
      return true;
    }
    if (refused_on_arrival(app, request)) return true;
    weft::spawn(app, run_open_window(std::move(request), std::move(*path)));
    return true;
  }
  if (name == "app_connect_status" || name == "app_connect_open") {
    if (refused_on_arrival(app, request)) return true;
    const TaskCommand body = name == "app_connect_status" ? app_connect_status : app_connect_open;
    weft::spawn(app, run_task_command(std::move(request), body));
    return true;
  }
  if (name == "app_open_external") {
    auto url = weft::command_arg_string(request, "url");
    if (!url) {
      request.responder().reject(nlohmann::json(url.error()));
      return true;
    }
    answer(request.responder(), app_open_external(app, request.webview(), std::move(*url)));
    return true;
  }
  for (const UiEntry& entry : kUiCommands) {
    if (name == entry.name) {
      answer(request.responder(), entry.body(app, request.webview()));
      return true;
    }
  }
  return false;
}

}  // namespace halvorine
