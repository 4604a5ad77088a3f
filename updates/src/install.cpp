#include "updates/install.hpp"

namespace halvorine::updates {

base::Result<void> install_update(const Update&, const std::vector<std::uint8_t>&) {
  return base::unexpected(std::string("invalid updater binary format"));
}

}  // namespace halvorine::updates
