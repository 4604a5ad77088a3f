// Deep links: registers the app's URL schemes for the current user and reports
// the links the application was started with.
//
// Registration writes a desktop entry to $XDG_DATA_HOME/applications whose Exec
// passes the link as the only argument, and makes it the default handler of
// x-scheme-handler/{scheme} in $XDG_CONFIG_HOME/mimeapps.list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "url/url.hpp"
#include "weft/app.hpp"

namespace weft::plugins {

class DeepLink : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  base::Result<void> initialize(App& app) override;

  /// Registers `scheme` for the current user, pointing at the running executable.
  base::Result<void> register_scheme(std::string_view scheme) const;
  /// The start-up links: the command line's only argument when it parses as a URL
  /// whose scheme is one of the configured schemes ("deep-link" settings,
  /// desktop.schemes). Nothing when there is none.
  base::Result<std::optional<std::vector<url::Url>>> start_urls() const;

 private:
  std::vector<std::string> schemes_;
  std::optional<std::vector<url::Url>> start_urls_;
  std::string identifier_;
  std::string product_name_;
};

std::unique_ptr<DeepLink> deep_link();

}  // namespace weft::plugins
