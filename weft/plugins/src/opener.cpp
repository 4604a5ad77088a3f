#include "weft/plugins/opener.hpp"

#include <cerrno>

#include "weft/process.hpp"

namespace weft::plugins {

base::Result<void> Opener::initialize(App&) {
  return {};
}

base::Result<void> Opener::open_url(std::string_view url) const {
  // xdg-open reads an argument that starts with "-" as an option; no URL does.
  if (url.empty() || url.front() == '-') return base::unexpected(os_error_text(EINVAL));
  return spawn_process("xdg-open", {std::string(url)});
}

std::unique_ptr<Opener> opener() {
  return std::make_unique<Opener>();
}

}  // namespace weft::plugins
