#include "app.hpp"

#include <fstream>
#include <stdexcept>

#include "shared/site.hpp"
#include "updates/update_checks.hpp"
#include "updates/update_on_exit.hpp"

namespace updates_test {

HeadlessApp::HeadlessApp(AppOptions options)
    : options_(std::move(options)), backend_(std::make_shared<weft::headless::HeadlessBackend>()) {
  std::vector<std::string> args{"/opt/halvorine/halvorine"};
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  weft::Builder builder(backend_, args);
  auto backend = backend_;
  builder.setup([this, backend](weft::App& app) -> base::Result<void> {
    halvorine::Site site{*url::Url::parse(kSite), std::string(halvorine::kAppScheme)};
    app.manage<halvorine::Desktop>(std::move(site), options_.log_path);
    for (const auto& [label, page] : options_.pages) {
      auto window = app.window_builder(label, weft::asset_url("index.html")).build();
      if (!window) return base::unexpected(window.error());
      backend->set_url(label, page);
    }
    halvorine::updates::start_update_checks(app, kOverrideVariable);
    return {};
  });
  weft::Context context;
  context.product_name = "Halvorine";
  context.version_text = "0.1.0";
  context.identifier = "app.halvorine.desktop";
  if (!options_.updater.is_null()) context.components["updater"] = options_.updater;
  context.authority = std::make_shared<weft::Authority>(weft::core_manifests());
  auto built = std::move(builder).build(std::move(context));
  if (!built) throw std::runtime_error(built.error());
  app_.emplace(std::move(*built));
  backend_->start(*app_, halvorine::updates::handle_run_event);
}

std::vector<std::string> HeadlessApp::log_messages() const {
  std::vector<std::string> messages;
  if (!options_.log_path) return messages;
  std::ifstream in(*options_.log_path);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(" [app] ");
    messages.push_back(at == std::string::npos ? line : line.substr(at + 7));
  }
  return messages;
}

std::string event_script(const std::string& event) {
  return "window.dispatchEvent(new Event(\"" + event + "\"))";
}

}  // namespace updates_test
