#include "bridge/dispatch.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "weft/fault.hpp"
#include "weft/task.hpp"

namespace halvorine {

namespace {

constexpr bool takes_arg(const CommandBody& body) {
  return std::holds_alternative<UiArgBody>(body) || std::holds_alternative<TaskArgBody>(body);
}

constexpr bool runs_on_task(const CommandBody& body) {
  return std::holds_alternative<TaskBody>(body) || std::holds_alternative<TaskArgBody>(body);
}

static_assert(std::ranges::all_of(kCommands,
                                  [](const Command& c) {
                                    return c.arg.empty() != takes_arg(c.body);
                                  }),
              "a command names an argument exactly when its body takes one");

void answer(weft::Responder& responder, const Answer& result) {
  if (result) {
    responder.resolve(*result);
  } else {
    responder.reject(nlohmann::json(result.error()));
  }
}

// The task commands own their request: the task answers it when the body ends.
// Should the task end early (a fault), the dropped responder rejects the call.
//
// Every awaited task is named first: g++ 12 destroys temporaries of a co_await
// expression twice.
weft::Task<void> answer_from_task(const Command& command, weft::InvokeRequest request,
                                  std::string arg) {
  auto run = run_task_command(command, request.webview().app(), request.webview(), std::move(arg));
  const Answer result = co_await std::move(run);
  answer(request.responder(), result);
}

}  // namespace

const Command* find_command(std::string_view name) {
  const auto* found = std::ranges::find(kCommands, name, &Command::name);
  return found == kCommands.end() ? nullptr : found;
}

Answer run_ui_command(const Command& command, const weft::App& app, const weft::Window& webview,
                      std::string arg) {
  if (auto guard = require_site_page(app, webview); !guard) return base::unexpected(guard.error());
  if (const auto* body = std::get_if<UiBody>(&command.body)) return (*body)(app, webview);
  if (const auto* body = std::get_if<UiArgBody>(&command.body)) {
    return (*body)(app, webview, std::move(arg));
  }
  weft::fault("a task command run on the UI thread: " + std::string(command.name));
}

weft::Task<Answer> run_task_command(const Command& command, weft::App app, weft::Window webview,
                                    std::string arg) {
  // The guard reads the web view's address, which only the UI thread may do.
  auto check = weft::on_ui(app, [&app, &webview] { return require_site_page(app, webview); });
  if (auto guard = co_await std::move(check); !guard) co_return base::unexpected(guard.error());
  if (const auto* body = std::get_if<TaskBody>(&command.body)) {
    auto run = (*body)(std::move(app), std::move(webview));
    co_return co_await std::move(run);
  }
  if (const auto* body = std::get_if<TaskArgBody>(&command.body)) {
    auto run = (*body)(std::move(app), std::move(webview), std::move(arg));
    co_return co_await std::move(run);
  }
  weft::fault("a UI-thread command run as a task: " + std::string(command.name));
}

bool invoke_handler(weft::InvokeRequest& request) {
  const Command* command = find_command(request.command());
  if (command == nullptr) return false;

  std::string arg;
  if (!command->arg.empty()) {
    auto read = weft::command_arg_string(request, command->arg);
    if (!read) {
      request.responder().reject(nlohmann::json(read.error()));
      return true;
    }
    arg = std::move(*read);
  }

  const weft::App app = request.webview().app();
  if (!runs_on_task(command->body)) {
    answer(request.responder(), run_ui_command(*command, app, request.webview(), std::move(arg)));
    return true;
  }
  // A task command meets the Site guard when it arrives, as the UI-thread ones do,
  // and again in its task: a page that is not the Site's when it asks is refused
  // even if the window shows the Site by the time the task runs.
  if (auto guard = require_site_page(app, request.webview()); !guard) {
    request.responder().reject(nlohmann::json(guard.error()));
    return true;
  }
  weft::spawn(app, answer_from_task(*command, std::move(request), std::move(arg)));
  return true;
}

}  // namespace halvorine
