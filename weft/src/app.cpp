#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core.hpp"
#include "exit_signals.hpp"
#include "paths.hpp"

namespace weft {

namespace {

// Apps live until the process ends (their managed state does, by contract), so
// the framework keeps every app it built.
std::mutex apps_mutex;
std::vector<std::shared_ptr<App::Impl>>& apps() {
  static auto* list = new std::vector<std::shared_ptr<App::Impl>>();
  return *list;
}

}  // namespace

std::string detail::type_name(const std::type_info& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable != nullptr ? readable : type.name();
  std::free(readable);
  return name;
}

struct Builder::Impl {
  std::shared_ptr<Backend> backend;
  std::vector<std::string> args;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  SetupCallback setup;
  WindowEventCallback on_window_event;
};

Builder::Builder(std::shared_ptr<Backend> backend, std::vector<std::string> args)
    : impl_(std::make_unique<Impl>()) {
  impl_->backend = std::move(backend);
  impl_->args = std::move(args);
}
Builder::Builder(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  impl_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  impl_->invoke_handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupCallback setup) {
  impl_->setup = std::move(setup);
  return *this;
}
Builder& Builder::on_window_event(WindowEventCallback callback) {
  impl_->on_window_event = std::move(callback);
  return *this;
}

base::Result<App> Builder::build(Context context) && {
  auto key = make_invoke_key();
  if (!key) return base::unexpected(key.error());
  auto app = std::make_shared<App::Impl>(std::move(impl_->backend));
  app->args = std::move(impl_->args);
  app->context = std::move(context);
  if (!app->context.authority) {
    app->context.authority = std::make_shared<Authority>(core_manifests());
  }
  app->invoke_handler = std::move(impl_->invoke_handler);
  app->setup = std::move(impl_->setup);
  app->on_window_event = std::move(impl_->on_window_event);
  app->invoke_key = std::move(*key);
  {
    std::lock_guard lock(apps_mutex);
    apps().push_back(app);
  }
  // Plug-ins are in place before any is initialised so that one may find another.
  auto pending = std::move(impl_->plugins);
  for (auto& plugin : pending) app->plugins.push_back(std::move(plugin));
  App handle(app);
  for (auto& plugin : app->plugins) {
    auto initialised = plugin->initialize(handle);
    if (!initialised) return base::unexpected(std::move(initialised).error());
  }
  return handle;
}

App::App(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

BackendHost& attach(App& app, RunEventCallback on_run) {
  auto& impl = App::Impl::of(app);
  impl.on_run = std::move(on_run);
  return impl;
}

int App::run(RunEventCallback on_run) {
  BackendHost& host = attach(*this, std::move(on_run));
  int code = 0;
  int signal = 0;
  {
    // Only the process that runs the loop takes over the signals: a launch that
    // hands over and ends never gets here.
    auto impl = impl_;
    auto signals = ExitSignals::install([impl](int caught) {
      impl->backend->post([impl, caught] { impl->exit_on_signal(caught); });
    });
    if (!signals) {
      std::fprintf(stderr, "weft: SIGTERM, SIGINT and SIGHUP end the app at once: %s\n",
                   signals.error().c_str());
    }
    code = impl_->backend->run(host);
    host.loop_ended(code);
    if (signals) signal = (*signals)->caught();
  }
  if (signal != 0) end_by_signal(signal);
  return code;
}

void App::cleanup_before_exit() const {
  if (impl_->clean_up(0)) impl_->cleaned_up_before_exit = true;
}

void App::undo_cleanup_before_exit() const {
  // Once the loop has ended the process ends too: nothing is to be put back.
  if (!impl_->cleaned_up_before_exit || impl_->exit_reported) return;
  impl_->cleaned_up_before_exit = false;
  impl_->cleaned_up = false;
  App app = *this;
  for (auto& plugin : impl_->plugins) plugin->exit_undone(app);
}

const Context& App::context() const {
  return impl_->context;
}
const std::vector<std::string>& App::args() const {
  return impl_->args;
}

base::Result<void> App::add_capability(Capability capability) {
  return impl_->context.authority->add_capability(std::move(capability));
}

WindowBuilder App::window_builder(std::string label, std::string first_url) {
  return WindowBuilder(*this, std::move(label), std::move(first_url));
}

std::vector<Window> App::windows() const {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(impl_->windows_mutex);
    for (const auto& [label, settings] : impl_->windows) labels.push_back(label);
  }
  std::vector<Window> result;
  for (auto& label : labels) result.emplace_back(*this, std::move(label));
  return result;
}

std::optional<Window> App::window(std::string_view label) const {
  if (!impl_->window_exists(label)) return std::nullopt;
  return Window(*this, std::string(label));
}

void App::exit(int code) const {
  auto impl = impl_;
  if (!impl_->backend->post([impl, code] { impl->request_exit(code); })) {
    // No loop to end: end the process here, as the loop would have.
    std::exit(code);
  }
}

bool App::on_ui_thread() const {
  return impl_->backend->on_ui_thread();
}

std::optional<std::filesystem::path> App::log_dir() const {
  auto data = user_data_dir();
  if (!data) return std::nullopt;
  return *data / impl_->context.identifier / "logs";
}

std::optional<std::filesystem::path> App::config_dir() const {
  auto config = user_config_dir();
  if (!config) return std::nullopt;
  return *config / impl_->context.identifier;
}

Backend& App::backend() const {
  return *impl_->backend;
}

void* App::find_state(const std::type_info& type) const {
  std::lock_guard lock(impl_->state_mutex);
  auto found = impl_->states.find(std::type_index(type));
  return found == impl_->states.end() ? nullptr : found->second.get();
}

bool App::insert_state(const std::type_info& type, std::shared_ptr<void> value) {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->states.emplace(std::type_index(type), std::move(value)).second;
}

Plugin* App::find_plugin(const std::type_info& type) const {
  for (const auto& plugin : impl_->plugins) {
    const Plugin& held = *plugin;
    if (typeid(held) == type) return plugin.get();
  }
  return nullptr;
}

}  // namespace weft
