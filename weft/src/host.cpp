// The core's side of the backend contract: run events, window events and the
// road of a page request (key, access control, dispatch, answer).
#include "base/json_depth.hpp"
#include "base/secret.hpp"
#include "core.hpp"
#include "weft/ipc.hpp"

namespace weft {

namespace {

// Delivers one answer to the page, on the UI thread, whichever thread answers.
class PageChannel : public Responder::Channel {
 public:
  PageChannel(std::shared_ptr<Backend> backend, std::function<void(std::string)> reply)
      : backend_(std::move(backend)), reply_(std::move(reply)) {}

  // Builds the reply text around the dumped value, for example deliver(false, "x") gives
  // {"ok":false,"value":"x"}; the replace handler substitutes invalid UTF-8 instead of throwing.
  void deliver(bool ok, nlohmann::json value) override {
    // Texts from pages may hold invalid UTF-8; an answer must still go out.
    std::string text = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
    text += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '}';
    if (backend_->on_ui_thread()) {
      reply_(std::move(text));
    } else {
      // Off the UI thread the reply function is moved into the posted job, so it always runs on
      // the UI thread.
      backend_->post([reply = std::move(reply_), text = std::move(text)] { reply(text); });
    }
  }

 private:
  std::shared_ptr<Backend> backend_;
  std::function<void(std::string)> reply_;
};

std::string refusal(const std::string& why) {
  return "invalid IPC message: " + why;
}

// The depth past which ipc_message refuses a message, checked on the raw text before any parse.
constexpr int kMaxNesting = 128;

}  // namespace

bool App::Impl::window_exists(std::string_view label) {
  std::lock_guard lock(windows_mutex);
  return windows.find(label) != windows.end();
}

// The cache is keyed on the raw address text: an unchanged address returns the last parse, and a
// failed parse returns its error and leaves the cache as it was.
base::Result<url::Url> App::Impl::page_url(std::string_view label) {
  auto address = backend->webview_url(label);
  if (!address) return base::unexpected(std::string(kFailedToReceive));
  if (!last_page || *address != last_page_address) {
    auto parsed = url::Url::parse(*address);
    if (!parsed) return base::unexpected(std::string(url::message(parsed.error())));
    last_page_address = std::move(*address);
    last_page = std::move(*parsed);
  }
  return *last_page;
}

std::optional<WindowBuilder::Settings> App::Impl::window_settings(std::string_view label) {
  std::lock_guard lock(windows_mutex);
  auto found = windows.find(label);
  if (found == windows.end()) return std::nullopt;
  return found->second;
}

// Plug-ins see each event first, in the order they are held, and the app's own callback last.
void App::Impl::report(const RunEvent& event) {
  App app = handle();
  for (auto& plugin : plugins) plugin->run_event(app, event);
  if (on_run) on_run(app, event);
}

void App::Impl::report(Window& window, const WindowEvent& event) {
  for (auto& plugin : plugins) plugin->window_event(window, event);
  if (on_window_event) on_window_event(window, event);
}

// ExitRequested is reported before the loop is told to quit; nothing here lets a listener stop the
// quit.
void App::Impl::request_exit(int code) {
  report(RunExitRequested{code});
  backend->quit(code);
}

// For example SIGTERM (15) gives 143 and SIGINT (2) gives 130.
void App::Impl::exit_on_signal(int signal) {
  request_exit(128 + signal);
}

// ready_reported makes repeated calls harmless. Setup runs only after Ready has been reported, and
// its error goes to fault.
void App::Impl::loop_ready() {
  if (ready_reported) return;
  ready_reported = true;
  report(RunReady{});
  if (setup) {
    App app = handle();
    auto done = setup(app);
    if (!done) fault("Failed to setup app: " + done.error());
  }
}

// The exchange makes this run once across threads. Only plug-ins get RunExit here; the app's
// on_run gets it from loop_ended.
bool App::Impl::clean_up(int code) {
  if (cleaned_up.exchange(true)) return false;
  App app = handle();
  for (auto& plugin : plugins) plugin->run_event(app, RunExit{code});
  return true;
}

// When clean_up already ran, the plug-ins are not told again, but on_run still gets RunExit. A
// second call returns at once.
void App::Impl::loop_ended(int code) {
  // A loop that never ran (no display, say) has no run events to report.
  if (!ready_reported || exit_reported.exchange(true)) return;
  clean_up(code);
  if (on_run) {
    App app = handle();
    on_run(app, RunExit{code});
  }
}

// Checks run from cheapest to costliest: size, nesting, parse, shape, key, command, body, access
// control, and only then dispatch. The Responder is made only after the key matches, so a message
// dropped for its key gets no reply.
void App::Impl::ipc_message(std::string_view label, std::string_view message,
                            std::function<void(std::string reply)> reply) {
  auto channel = std::make_shared<PageChannel>(backend, std::move(reply));
  auto refuse = [&channel](const std::string& why) { channel->deliver(false, refusal(why)); };
  if (message.size() > kMaxMessageSize) return refuse("too large");
  // nlohmann's parser keeps its own stack, but deep values are still costly to
  // build and to take apart; no page request needs more than a few levels.
  if (base::json_nesting_beyond(message, kMaxNesting)) return refuse("nested too deep");
  // With exceptions off, a parse error yields a discarded value instead of throwing.
  auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded()) return refuse("not JSON");
  if (!parsed.is_object()) return refuse("not a JSON object");
  auto key = parsed.find("key");
  if (key == parsed.end() || !key->is_string()) return refuse("no invoke key");
  if (!base::equal_in_constant_time(key->get_ref<const std::string&>(), invoke_key)) {
    // Unanswered: a page that doesn't know the key learns nothing.
    return wrong_keys.dropped(label);
  }
  auto command = parsed.find("cmd");
  if (command == parsed.end() || !command->is_string()) return refuse("no command");
  const std::string name = command->get<std::string>();
  InvokeBody body;
  // "bytes" wins over "payload" when both are present. For example [0, 255] is accepted, while
  // 256, -1 or 1.5 are refused.
  if (auto bytes = parsed.find("bytes"); bytes != parsed.end()) {
    if (!bytes->is_array()) return refuse("bytes must be an array");
    std::vector<std::uint8_t> data;
    data.reserve(bytes->size());
    for (const auto& byte : *bytes) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
        return refuse("bytes must be numbers from 0 to 255");
      }
      data.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    body = std::move(data);
  } else if (auto payload = parsed.find("payload"); payload != parsed.end()) {
    body = std::move(*payload);
  } else {
    return refuse("no payload");
  }
  Responder responder(std::move(channel));

  // The address is read now: the page may have navigated since the window opened.
  const auto page = page_url(label);
  // A page address that can't be read or parsed is rejected with the same text as a command the
  // access control denies.
  if (!page || !context.authority->allows(name, *page, label)) {
    return responder.reject(not_allowed_by_acl(name));
  }

  App app = handle();
  Window window(app, std::string(label));
  // The two built-in window commands are answered here, after the access check, and never reach
  // the app's handler.
  if (name == kStartDraggingCommand) {
    auto started = window.start_dragging();
    return started ? responder.resolve(nullptr) : responder.reject(started.error());
  }
  if (name == kToggleMaximizeCommand) {
    auto maximized = window.is_maximized();
    // When is_maximized fails, the window is maximized.
    auto toggled = maximized && *maximized ? window.unmaximize() : window.maximize();
    return toggled ? responder.resolve(nullptr) : responder.reject(toggled.error());
  }
  InvokeRequest request(name, std::move(body), std::move(window), std::move(responder));
  // Names starting with "weft:" never reach the app's handler. A handler returning false leaves
  // the request to be rejected as not found.
  const bool handled = invoke_handler && !name.starts_with("weft:") && invoke_handler(request);
  if (!handled) request.responder().reject(not_found(name));
}

// Navigation is allowed when the window is unknown or has no filter.
bool App::Impl::navigation(std::string_view label, const url::Url& target) {
  auto settings = window_settings(label);
  if (!settings || !settings->navigation_filter) return true;
  return settings->navigation_filter(target);
}

void App::Impl::new_window(std::string_view label, const url::Url& requested) {
  auto settings = window_settings(label);
  // The web view opens no window of its own whatever the filter says: Deny is
  // the only answer there is.
  if (settings && settings->new_window_filter) settings->new_window_filter(requested);
}

void App::Impl::page_load(std::string_view label, const PageLoad& load) {
  auto settings = window_settings(label);
  if (!settings || !settings->page_load) return;
  Window window(handle(), std::string(label));
  settings->page_load(window, load);
}

// Handlers can set the shared flag through the CloseRequested event; true lets the close go on.
bool App::Impl::close_requested(std::string_view label) {
  auto prevented = std::make_shared<bool>(false);
  Window window(handle(), std::string(label));
  report(window, CloseRequested(prevented));
  return !*prevented;
}

void App::Impl::window_event(std::string_view label, const WindowEvent& event) {
  Window window(handle(), std::string(label));
  report(window, event);
}

// An unknown label returns before anything is reported, so Destroyed is reported once per
// registered window. Whether it was the last is decided under the lock, and the exit with code 0
// comes after Destroyed.
void App::Impl::destroyed(std::string_view label) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex);
    auto found = windows.find(label);
    if (found == windows.end()) return;
    windows.erase(found);
    last = windows.empty();
  }
  Window window(handle(), std::string(label));
  report(window, Destroyed{});
  if (last) request_exit(0);
}

std::optional<Asset> App::Impl::asset(std::string_view path) {
  return context.asset(std::string(path));
}

}  // namespace weft
