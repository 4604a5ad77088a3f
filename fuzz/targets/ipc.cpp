// Page messages as a page sends them: one running app on the headless backend,
// a page at an address the access control admits. "@KEY@" in the input stands
// for the app's invoke key, so that messages get past the key check. A message
// that reaches the app is nested at most 128 deep; every message but one with a
// wrong key is answered.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "weft/app.hpp"
#include "weft/fault.hpp"
#include "weft/headless/headless.hpp"
#include "weft/ipc.hpp"

#include <nlohmann/json.hpp>

namespace {

constexpr std::size_t kMaxNesting = 128;

// How many arrays and objects stand inside each other, counted without recursion:
// a message nested deeper than the limit must not get this far.
std::size_t depth_of(const nlohmann::json& value) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
  std::size_t deepest = 0;
  while (!pending.empty()) {
    const auto [next, depth] = pending.back();
    pending.pop_back();
    if (!next->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const auto& child : *next) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

// True for a message that the app may leave unanswered: a JSON object whose
// "key" is a string other than the invoke key.
bool has_wrong_key(const std::string& message, const std::string& key) {
  const auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object()) return false;
  const auto found = parsed.find("key");
  return found != parsed.end() && found->is_string() && *found != key;
}

struct Page {
  std::shared_ptr<weft::headless::HeadlessBackend> backend =
      std::make_shared<weft::headless::HeadlessBackend>();
  std::optional<weft::App> app;

  Page() {
    // A fault ends the process without a signal; aborting keeps the input.
    weft::set_fault_hook([](const weft::FaultInfo& info) {
      std::fprintf(stderr, "%s\n", weft::describe(info).c_str());
      std::abort();
    });
    weft::Builder builder(backend, {"/usr/bin/fuzz-app"});
    builder.invoke_handler([](weft::InvokeRequest& request) {
      if (const auto* json = std::get_if<nlohmann::json>(&request.body())) {
        // The message's object holds the payload: one level more.
        if (depth_of(*json) + 1 > kMaxNesting) std::abort();
      }
      if (request.command() != "arg") return false;
      auto value = weft::command_arg_string(request, "path");
      value ? request.responder().resolve(*value) : request.responder().reject(value.error());
      return true;
    });
    weft::Manifest manifest;
    manifest.permissions["allow-arg"] = weft::Permission{"allow-arg", {"arg"}, {}};
    weft::Context context;
    context.product_name = "Fuzz";
    context.version_text = "0.1.0";
    context.identifier = "app.fuzz.weft";
    context.authority =
        std::make_shared<weft::Authority>(weft::Manifests{{"__app-acl__", manifest}});
    auto built = std::move(builder).build(std::move(context));
    if (!built) std::abort();
    app.emplace(*built);
    backend->start(*app, [](weft::App&, const weft::RunEvent&) {});
    weft::Capability capability;
    capability.identifier = "pages";
    capability.remote_urls = {"https://site.example/*"};
    capability.windows = {"*"};
    capability.permissions = {"allow-arg", "core:window:allow-start-dragging",
                              "core:window:allow-internal-toggle-maximize"};
    if (!app->add_capability(capability)) std::abort();
    if (!app->window_builder("main", "https://site.example/").build()) std::abort();
    backend->set_url("main", "https://site.example/");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Page page;
  std::string message(reinterpret_cast<const char*>(data), size);
  const std::string key = page.backend->invoke_key();
  for (std::size_t at = message.find("@KEY@"); at != std::string::npos;
       at = message.find("@KEY@", at + key.size())) {
    message.replace(at, 5, key);
  }
  auto reply = page.backend->send_raw("main", message);
  page.backend->run_until_idle();
  if (!reply->has_value() && !has_wrong_key(message, key)) std::abort();
  return 0;
}
