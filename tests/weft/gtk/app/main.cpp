// The framework's end-to-end test app: a weft app on the GTK backend with every
// plug-in, driven by a test through its command line and standard input, and
// reporting what happens in it as one JSON object per line on standard output.
//
// Options:
//   --site ORIGIN     pages under ORIGIN get the test commands (capability "{}/*")
//   --open URL        the first window's address ("asset:PATH" for an asset)
//   --id IDENTIFIER   the app identifier (default "dev.weft.e2e")
//   --script TEXT     an initialisation script (repeatable, in order)
//   --deny TEXT       the navigation filter refuses addresses containing TEXT
//   --refuse-close    every close request is refused
//   --decorations     a window frame (default: none)
//   --scheme NAME     the deep-link scheme: configured, and registered at setup
//   --hang-on-exit    the UI thread stops for good once the app is asked to end,
//                     as an exit that never finishes would
// Any other argument is an ordinary one (a deep link, say).
//
// The answer to "state" comes after the app has handled every X event the
// server sent before the ask: a test that saw the window manager change the
// window asks once, and a stale answer is the app's fault, not the timing's.
//
// Standard input, one JSON object per line: {"op": ...} with
//   eval {label, script} · close {label} · destroy {label} · state {label} ·
//   geometry {label, x?, y?, width?, height?} · maximize {label} ·
//   unmaximize {label} · minimize {label} · hide {label} · focus {label} · windows ·
//   open {label, url} · exit {code}
#include <brotli/encode.h>
#include <gdk/gdk.h>
#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/files.hpp"
#include "weft/app.hpp"
#include "weft/backend.hpp"
#include "weft/gtk/gtk.hpp"
#include "weft/ipc.hpp"
#include "weft/plugins/deep_link.hpp"
#include "weft/plugins/opener.hpp"
#include "weft/plugins/single_instance.hpp"
#include "weft/plugins/window_state.hpp"

using nlohmann::json;

namespace {

struct Options {
  std::string site;
  std::string open = "about:blank";
  std::string identifier = "dev.weft.e2e";
  std::vector<std::string> scripts;
  std::vector<std::string> deny;
  bool refuse_close = false;
  bool decorations = false;
  bool hang_on_exit = false;
  std::string scheme;
};

void emit(json event) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << event.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

// The assets live in a folder of the source tree and are compressed as a build
// would compress them.
weft::Assets load_assets(std::vector<std::vector<std::uint8_t>>& storage) {
  weft::Assets assets;
  for (const char* name : {"index.html"}) {
    const std::string text = test_support::read_file(std::filesystem::path(WEFT_E2E_ASSETS) / name);
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                          text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          out.data());
    out.resize(size);
    storage.push_back(std::move(out));
    assets[std::string("/") + name] = storage.back();
  }
  return assets;
}

weft::Context make_context(const Options& options, weft::Assets assets) {
  weft::Manifest manifest;
  for (const std::string command : {"e2e_echo", "e2e_fail"}) {
    std::string permission = "allow-" + command;
    for (char& c : permission) c = c == '_' ? '-' : c;
    manifest.permissions[permission] = weft::Permission{permission, {command}, {}};
  }
  weft::Context context;
  context.product_name = "weft e2e";
  context.version_text = "0.1.0";
  context.identifier = options.identifier;
  if (!options.scheme.empty()) {
    context.components["deep-link"] = json{{"desktop", {{"schemes", {options.scheme}}}}};
  }
  context.assets = std::move(assets);
  context.authority =
      std::make_shared<weft::Authority>(weft::Manifests{{"__app-acl__", std::move(manifest)}});
  return context;
}

json state_of(const weft::Window& window) {
  auto maximized = window.is_maximized();
  auto minimized = window.is_minimized();
  auto visible = window.is_visible();
  auto position = window.position();
  auto size = window.inner_size();
  if (!maximized || !minimized || !visible || !position || !size) {
    return {{"event", "state"}, {"label", window.label()}, {"error", maximized.error()}};
  }
  return {{"event", "state"},        {"label", window.label()}, {"maximized", *maximized},
          {"minimized", *minimized}, {"visible", *visible},     {"x", position->first},
          {"y", position->second},   {"width", size->width},    {"height", size->height}};
}

base::Result<weft::Window> open_window(weft::App& app, const Options& options,
                                       const std::string& label, std::string address) {
  if (address.starts_with("asset:")) address = weft::asset_url(address.substr(6));
  auto builder = app.window_builder(label, address);
  builder.title("weft e2e")
      .inner_size({800, 600})
      .min_inner_size({400, 300})
      .center()
      .theme(weft::Theme::Dark)
      .background_color({0, 0, 0, 255})
      .webview_background_color({0, 0, 0, 255})
      .decorations(options.decorations)
      .drag_drop_handler(false);
  for (const auto& script : options.scripts) builder.initialization_script(script);
  builder.on_navigation([label, deny = options.deny](const url::Url& target) {
    bool allowed = true;
    for (const auto& text : deny) {
      if (target.href().find(text) != std::string::npos) allowed = false;
    }
    emit({{"event", "navigation"}, {"label", label}, {"url", target.href()}, {"allowed", allowed}});
    return allowed;
  });
  builder.on_new_window([label](const url::Url& requested) {
    emit({{"event", "new_window"}, {"label", label}, {"url", requested.href()}});
    return weft::NewWindowResponse::Deny;
  });
  builder.on_page_load([](weft::Window& window, const weft::PageLoad& load) {
    const char* kind = load.event == weft::PageLoadEvent::Started    ? "started"
                       : load.event == weft::PageLoadEvent::Finished ? "finished"
                                                                     : "failed";
    json event = {{"event", "page_load"},
                  {"label", window.label()},
                  {"kind", kind},
                  {"url", load.url.href()}};
    if (load.event == weft::PageLoadEvent::Failed) event["error"] = load.error;
    emit(std::move(event));
  });
  return builder.build();
}

// UI thread.
void run_command(weft::App& app, const Options& options, const json& command) {
  const std::string op = command.value("op", "");
  const std::string label = command.value("label", "main");
  if (op == "exit") return app.exit(command.value("code", 0));
  if (op == "windows") {
    json labels = json::array();
    for (const auto& window : app.windows()) labels.push_back(window.label());
    return emit({{"event", "windows"}, {"labels", labels}});
  }
  if (op == "open") {
    auto opened = open_window(app, options, label, command.value("url", "about:blank"));
    if (!opened) emit({{"event", "error"}, {"op", op}, {"error", opened.error()}});
    return;
  }
  auto window = app.window(label);
  if (!window) return emit({{"event", "error"}, {"op", op}, {"error", "no window " + label}});
  base::Result<void> done;
  if (op == "eval") {
    done = window->eval(command.value("script", ""));
  } else if (op == "close") {
    done = window->close();
  } else if (op == "destroy") {
    done = window->destroy();
  } else if (op == "maximize") {
    done = window->maximize();
  } else if (op == "unmaximize") {
    done = window->unmaximize();
  } else if (op == "minimize") {
    done = window->minimize();
  } else if (op == "hide") {
    done = window->hide();
  } else if (op == "focus") {
    done = window->set_focus();
  } else if (op == "geometry") {
    if (command.contains("x")) done = window->set_position(command["x"], command["y"]);
    if (done && command.contains("width")) {
      done = window->set_inner_size(weft::Size{command["width"], command["height"]});
    }
  } else if (op == "state") {
    // The round trip brings in every event sent before it; they are handled at
    // the event priority, before this idle answer runs.
    gdk_display_sync(gdk_display_get_default());
    auto* answer = new weft::Window(*window);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
          emit(state_of(*static_cast<weft::Window*>(data)));
          return G_SOURCE_REMOVE;
        },
        answer, [](gpointer data) { delete static_cast<weft::Window*>(data); });
    return;
  } else {
    return emit({{"event", "error"}, {"op", op}, {"error", "unknown op"}});
  }
  if (!done) emit({{"event", "error"}, {"op", op}, {"error", done.error()}});
}

json event_of(const weft::WindowEvent& event) {
  if (std::holds_alternative<weft::CloseRequested>(event)) return {{"kind", "close_requested"}};
  if (std::holds_alternative<weft::Destroyed>(event)) return {{"kind", "destroyed"}};
  if (auto* focus = std::get_if<weft::Focused>(&event)) {
    return {{"kind", "focused"}, {"focused", focus->focused}};
  }
  if (auto* moved = std::get_if<weft::Moved>(&event)) {
    return {{"kind", "moved"}, {"x", moved->x}, {"y", moved->y}};
  }
  const auto& resized = std::get<weft::Resized>(event);
  return {{"kind", "resized"}, {"width", resized.width}, {"height", resized.height}};
}

bool handle(weft::InvokeRequest& request) {
  emit({{"event", "invoke"}, {"command", request.command()}});
  if (request.command() == "e2e_echo") {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&request.body())) {
      request.responder().resolve(json{{"bytes", *bytes}});
    } else {
      request.responder().resolve(json{{"payload", std::get<json>(request.body())}});
    }
    return true;
  }
  if (request.command() == "e2e_fail") {
    request.responder().reject("e2e failure");
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool valued = i + 1 < argc;
    if (arg == "--site" && valued) {
      options.site = argv[++i];
    } else if (arg == "--open" && valued) {
      options.open = argv[++i];
    } else if (arg == "--id" && valued) {
      options.identifier = argv[++i];
    } else if (arg == "--script" && valued) {
      options.scripts.emplace_back(argv[++i]);
    } else if (arg == "--deny" && valued) {
      options.deny.emplace_back(argv[++i]);
    } else if (arg == "--scheme" && valued) {
      options.scheme = argv[++i];
    } else if (arg == "--refuse-close") {
      options.refuse_close = true;
    } else if (arg == "--decorations") {
      options.decorations = true;
    } else if (arg == "--hang-on-exit") {
      options.hang_on_exit = true;
    } else {
      args.push_back(arg);
    }
  }

  std::vector<std::vector<std::uint8_t>> storage;
  weft::Context context = make_context(options, load_assets(storage));
  weft::Builder builder(weft::gtk::make_backend(), args);
  builder.plugin(weft::plugins::single_instance(
      [](weft::App&, std::vector<std::string> handed, std::string cwd) {
        emit({{"event", "second_instance"}, {"args", handed}, {"cwd", cwd}});
      }));
  builder.plugin(weft::plugins::deep_link());
  builder.plugin(weft::plugins::window_state(weft::plugins::kSize | weft::plugins::kPosition |
                                             weft::plugins::kMaximized));
  builder.plugin(weft::plugins::opener());
  builder.invoke_handler(handle);
  builder.on_window_event([&options](weft::Window& window, const weft::WindowEvent& event) {
    json reported = event_of(event);
    reported["event"] = "window";
    reported["label"] = window.label();
    emit(reported);
    if (options.refuse_close) {
      if (auto* close = std::get_if<weft::CloseRequested>(&event)) close->prevent_close();
    }
  });
  builder.setup([&options](weft::App& app) -> base::Result<void> {
    weft::Capability capability;
    capability.identifier = "e2e-pages";
    if (!options.site.empty()) capability.remote_urls = {options.site + "/*"};
    capability.windows = {"*"};
    capability.permissions = {"core:window:allow-start-dragging",
                              "core:window:allow-internal-toggle-maximize", "allow-e2e-echo",
                              "allow-e2e-fail"};
    if (auto added = app.add_capability(capability); !added) return added;
    auto* links = app.plugin<weft::plugins::DeepLink>();
    json setup = {{"event", "setup"}};
    if (auto urls = links->start_urls(); urls && *urls) {
      for (const auto& link : **urls) setup["start_urls"].push_back(link.href());
    }
    if (!options.scheme.empty()) {
      auto registered = links->register_scheme(options.scheme);
      setup["registered"] = registered ? "" : registered.error();
    }
    emit(setup);
    auto window = open_window(app, options, "main", options.open);
    if (!window) return base::unexpected(window.error());
    // Commands arrive on standard input and are carried out on the UI thread.
    std::thread([app, &options]() mutable {
      std::string line;
      while (std::getline(std::cin, line)) {
        auto command = json::parse(line, nullptr, false);
        app.backend().post(
            [app, &options, command]() mutable { run_command(app, options, command); });
      }
    }).detach();
    return {};
  });

  auto app = std::move(builder).build(std::move(context));
  if (!app) {
    std::cerr << "weft e2e app couldn't start: " << app.error() << "\n";
    return 101;
  }
  return app->run([&options](weft::App&, const weft::RunEvent& event) {
    if (std::holds_alternative<weft::RunReady>(event)) emit({{"event", "ready"}});
    if (auto* asked = std::get_if<weft::RunExitRequested>(&event)) {
      emit({{"event", "exit_requested"}, {"code", asked->code}});
      while (options.hang_on_exit) pause();
    }
    if (auto* exit = std::get_if<weft::RunExit>(&event)) {
      emit({{"event", "exit"}, {"code", exit->code}});
    }
  });
}
