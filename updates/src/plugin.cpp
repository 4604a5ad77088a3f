/*
 * Supplies a new plugin named "updater" on each call; its initialisation does nothing and always
 * succeeds.
 */
#include "updates/plugin.hpp"

#include <string_view>

namespace halvorine::updates {
namespace {

class UpdaterPlugin final : public weft::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  base::Result<void> initialize(weft::App&) override { return {}; }
};

}  // namespace

std::unique_ptr<weft::Plugin> plugin() {
  return std::make_unique<UpdaterPlugin>();
}

}  // namespace halvorine::updates
