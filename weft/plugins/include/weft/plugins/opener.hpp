// Opening URLs with the user's default handler (xdg-open, found on PATH, started
// without waiting for it; the child is reaped).
#pragma once

#include <memory>
#include <string_view>

#include "base/expected.hpp"
#include "weft/app.hpp"

namespace weft::plugins {

class Opener : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  base::Result<void> initialize(App& app) override;

  /// Hands `url` to the default handler. The error is "{} (os error {})": the
  /// system's message and errno.
  base::Result<void> open_url(std::string_view url) const;
};

std::unique_ptr<Opener> opener();

}  // namespace weft::plugins
