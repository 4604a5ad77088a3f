#include "weft/plugins/single_instance.hpp"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "handover.hpp"
#include "instance_socket.hpp"
#include "weft/backend.hpp"
#include "weft/process.hpp"

namespace weft::plugins {

namespace {

class SingleInstance : public Plugin {
 public:
  explicit SingleInstance(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

  std::string_view name() const override { return "single-instance"; }

  base::Result<void> initialize(App& app) override {
    auto folder = private_folder();
    if (!folder) return base::unexpected(folder.error());
    folder_ = std::move(*folder);
    std::error_code ignored;
    Handover mine{app.args(), std::filesystem::current_path(ignored).string()};
    auto claim =
        claim_instance(folder_, file_name_of(app.context().identifier), mine, receiver(app));
    if (!claim) return base::unexpected(claim.error());
    if (std::holds_alternative<HandedOver>(*claim)) {
      // Nothing else may happen in this process: no loop, no window, no
      // destructors racing the runtime's threads.
      end_process_now(0);
    }
    listener_ = std::move(std::get<std::unique_ptr<InstanceListener>>(*claim));
    return {};
  }

  void run_event(App& app, const RunEvent& event) override {
    if (std::holds_alternative<RunReady>(event)) {
      ready_ = true;
      // Setup runs right after this event; hand-overs that came earlier are
      // delivered once it is done.
      app.backend().post([this, app]() mutable {
        while (!early_.empty()) {
          Handover handover = std::move(early_.front());
          early_.pop_front();
          callback_(app, std::move(handover.args), std::move(handover.cwd));
        }
      });
    } else if (std::holds_alternative<RunExit>(event)) {
      // The listener holds an App handle; letting it go ends the cycle.
      listener_.reset();
    }
  }

  void exit_undone(App& app) override {
    if (listener_) return;
    auto listener = resume_instance(folder_, file_name_of(app.context().identifier), receiver(app));
    if (!listener) {
      std::fprintf(stderr, "weft: single instance not resumed: %s\n", listener.error().c_str());
      return;
    }
    listener_ = std::move(*listener);
  }

 private:
  InstanceListener::Receiver receiver(App& app) {
    return [this, app](Handover handover) mutable {
      // Straight to the UI thread, which keeps the order.
      app.backend().post([this, app, handover]() mutable { receive(app, std::move(handover)); });
    };
  }

  // UI thread.
  void receive(App& app, Handover handover) {
    if (!ready_) {
      early_.push_back(std::move(handover));
      return;
    }
    callback_(app, std::move(handover.args), std::move(handover.cwd));
  }

  SecondInstanceCallback callback_;
  std::filesystem::path folder_;
  std::unique_ptr<InstanceListener> listener_;
  bool ready_ = false;          // UI thread
  std::deque<Handover> early_;  // UI thread
};

}  // namespace

std::unique_ptr<Plugin> single_instance(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstance>(std::move(callback));
}

}  // namespace weft::plugins
