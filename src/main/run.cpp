/*
 * Starts the application: run resolves the Site, lets assemble install the plug-ins and callbacks
 * on a Builder, builds the configuration through create_context, and runs the event loop with
 * handle_run_event. create_context runs build_context on a separate pthread with a fixed 8 MiB
 * stack. Inputs and the result pass through a ContextJob that lives on the waiting caller's stack.
 * A fault hook that adds a line about context creation is in place only while that thread may run.
 */
#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

#include "bridge/dispatch.hpp"
#include "desktop/deep_links.hpp"
#include "desktop/desktop.hpp"
#include "main/context.hpp"
#include "main/main.hpp"
#include "main/setup.hpp"
#include "updates/update_on_exit.hpp"
#include "weft/fault.hpp"
#include "weft/plugins/deep_link.hpp"
#include "weft/plugins/opener.hpp"
#include "weft/plugins/single_instance.hpp"
#include "weft/plugins/window_state.hpp"
#include "weft/process.hpp"
#include "windows/close.hpp"

namespace halvorine {

namespace {

// A stack of a known size for the configuration, whatever the main thread's limit (ulimit -s).
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
// "generated weft context creation", cut to the 15 bytes a Linux thread name holds.
constexpr char kContextThreadName[] = "generated weft ";

// Shared by both threads: the caller fills the assets and the key, and the thread moves the assets
// out and fills context. It stays valid because the caller joins before returning, and
// update_pubkey views the caller's text for the same reason.
struct ContextJob {
  weft::Assets assets;
  std::string_view update_pubkey;
  std::optional<weft::Context> context;
};

void* create_context_on_thread(void* raw) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  auto& job = *static_cast<ContextJob*>(raw);
  // A C++ exception must not leave a pthread start routine. A missing or mistyped configuration
  // key is therefore reported as a fault carrying the exception's message.
  try {
    job.context.emplace(build_context(std::move(job.assets), job.update_pubkey));
  } catch (const std::exception& error) {
    weft::fault(error.what());
  }
  return nullptr;
}

}  // namespace

void handle_run_event(weft::App& app, const weft::RunEvent& event) {
  updates::handle_run_event(app, event);
  // Only the loop's exit event tells the repeats; every other run event goes to the updater alone.
  if (std::holds_alternative<weft::RunExit>(event)) app.state<Desktop>().log.tell_repeats();
}

void assemble(weft::Builder& builder, Site site) {
  using namespace weft::plugins;
  builder.plugin(single_instance(on_second_instance))
      .plugin(deep_link())
      .plugin(window_state(kSize | kPosition | kMaximized))
      .plugin(opener())
      .invoke_handler(invoke_handler)
      .setup([site = std::move(site)](weft::App& app) { return setup_app(app, site); })
      .on_window_event(handle_window_event);
}

weft::Context create_context(weft::Assets assets, std::string_view update_pubkey) {
  ContextJob job{std::move(assets), update_pubkey, std::nullopt};

  // While the thread runs the main thread only waits, so any fault now is the
  // configuration thread's.
  const weft::FaultHook previous = weft::take_fault_hook();
  // The wrapper calls the earlier hook first, then adds its own line to standard error.
  weft::set_fault_hook([previous](const weft::FaultInfo& info) {
    previous(info);
    std::fputs("the generated Weft `Context` panicked during creation\n", stderr);
  });

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  // pthread_create returns its error number rather than setting errno, so that number is what goes
  // to os_error_text.
  const int started = pthread_create(&thread, &attributes, create_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    // Restored before faulting: no thread started, so the added line about context creation
    // doesn't apply.
    weft::set_fault_hook(previous);
    weft::fault("unable to create thread with 8MiB stack: " + weft::os_error_text(started));
  }
  pthread_join(thread, nullptr);
  weft::set_fault_hook(previous);
  // The context is set here, because a fault on the thread ends the process instead of letting the
  // join return.
  return std::move(*job.context);
}

int run(std::shared_ptr<weft::Backend> backend, std::vector<std::string> args,
        std::string_view site_address, std::string_view update_pubkey) {
  auto site = resolve_site(site_address);
  // A bad address returns before any builder, plug-in or window exists.
  if (!site) {
    std::fprintf(stderr, "Halvorine can't start: %s\n", site.error().c_str());
    return 1;
  }

  weft::Builder builder(std::move(backend), std::move(args));
  assemble(builder, std::move(*site));
  // create_context runs to completion before build consumes the builder.
  auto app = std::move(builder).build(create_context(embedded_assets(), update_pubkey));
  if (!app) weft::fault("Halvorine couldn't start: " + app.error());
  return app->run(handle_run_event);
}

}  // namespace halvorine
