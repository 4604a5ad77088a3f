// The page bridge: the script that gives pages of the Site origin the frozen object
// window.halvorineApp.
#pragma once

#include <string>
#include <string_view>

namespace halvorine {

/// The bridge script with its four slots filled, each as a JSON string literal: the
/// Site origin (scheme://host[:port]), the application version, the platform text
/// and the deep-link scheme.
std::string bridge_script(std::string_view origin, std::string_view version,
                          std::string_view platform, std::string_view scheme);

}  // namespace halvorine
