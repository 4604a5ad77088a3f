/*
 * Backs the process-wide Desktop state: a mutex-guarded set of closing window labels, the log
 * helpers, and a fault hook that logs each fault and then hands it on to the previous hook.
 */
#include "desktop/desktop.hpp"

#include <utility>

namespace halvorine {

bool ClosingLabels::insert(const std::string& label) {
  const std::lock_guard lock(mutex_);
  return labels_.insert(label).second;
}

bool ClosingLabels::contains(const std::string& label) const {
  const std::lock_guard lock(mutex_);
  return labels_.contains(label);
}

Desktop::Desktop(Site site, std::optional<std::filesystem::path> log_path)
    : site(std::move(site)), log(std::move(log_path)) {}

std::string address_for_log(const url::Url& address) {
  return url::href_without_password(address);
}

void log_app(const Desktop& desktop, std::string_view message) {
  desktop.log.write(message);
}

weft::FaultHook log_panic(weft::App app, weft::FaultHook previous) {
  return [app = std::move(app), previous = std::move(previous)](const weft::FaultInfo& info) {
    // The message is left out of the description so that write_fault logs it as its own slot on a
    // second line.
    const weft::FaultInfo location{std::nullopt, info.file, info.line, info.column};
    app.state<Desktop>().log.write_fault(weft::describe(location), info.message);
    if (previous) previous(info);
  };
}

}  // namespace halvorine
