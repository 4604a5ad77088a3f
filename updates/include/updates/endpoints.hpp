// The update endpoints: the ordered list of release-manifest addresses that one
// update check asks, from the `updater` settings rewritten for the update channel,
// or from one base address in an environment variable that replaces them.
//
// Each call reads the environment anew; nothing here keeps state or takes a lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "url/url.hpp"
#include "weft/app.hpp"

namespace halvorine::updates {

/// The channel segment that configured endpoints carry and a channel replaces.
inline constexpr std::string_view kStableChannel = "stable";

/// The channel named by HALVORINE_UPDATE_CHANNEL: trimmed of Unicode white space,
/// lower-cased by the full Unicode rules, and used only when it is then non-empty
/// and all ASCII letters and digits. Otherwise (unset, not UTF-8, anything else)
/// "stable".
std::string update_channel();

/// The base address in the environment variable `variable`: trimmed of Unicode
/// white space, then stripped of every trailing "/". Nothing when the variable is
/// unset, not UTF-8, or empty after that.
std::optional<std::string> env_url(const std::string& variable);

/// `endpoint` with its final "/stable/latest.json" (matched byte for byte) turned
/// into "/{channel}/latest.json"; any other endpoint, or the channel "stable",
/// unchanged.
std::string channel_endpoint(std::string_view endpoint, std::string_view channel);

/// The texts of the string items of `endpoints`, in order; other items are dropped.
std::vector<std::string> endpoint_strings(const nlohmann::json& endpoints);

/// channel_endpoint applied to each text, in order.
std::vector<std::string> channel_endpoints(const std::vector<std::string>& endpoints,
                                           std::string_view channel);

/// Each text parsed as an absolute URL, in order. The first that fails gives
/// "{text}: {parser's message}". Any scheme is accepted here.
base::Result<std::vector<url::Url>> parse_endpoint(const std::vector<std::string>& endpoints);

/// The endpoints of one check: "{override}/latest.json" when `variable` holds a
/// base address (no channel applied), else the string items of the `updater`
/// settings' `endpoints` array rewritten for update_channel(); a missing or
/// malformed array is an empty list. Then parse_endpoint.
base::Result<std::vector<url::Url>> update_endpoints(const weft::App& app,
                                                     const std::string& variable);

/// update_endpoints on the given `updater` settings (null when the component is
/// missing), for callers that hold the settings rather than the application.
base::Result<std::vector<url::Url>> update_endpoints(const nlohmann::json* settings,
                                                     const std::string& variable);

}  // namespace halvorine::updates
