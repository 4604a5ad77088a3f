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
  const std::string& text = address.href();
  if (address.password().empty()) return text;
  // The serializer writes "scheme://user:password@" and percent-encodes "@" inside
  // user information, so the first "@" ends the password.
  const std::size_t begin = text.find(':', address.scheme().size() + 3);
  const std::size_t end = text.find('@', begin);
  return text.substr(0, begin + 1) + "***" + text.substr(end);
}

void log_app(const Desktop& desktop, std::string_view message) {
  desktop.log.write(message);
}

weft::FaultHook log_panic(weft::App app, weft::FaultHook previous) {
  return [app = std::move(app), previous = std::move(previous)](const weft::FaultInfo& info) {
    const weft::FaultInfo location{std::nullopt, info.file, info.line, info.column};
    app.state<Desktop>().log.write_fault(weft::describe(location), info.message);
    if (previous) previous(info);
  };
}

}  // namespace halvorine
