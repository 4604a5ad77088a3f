/*
 * Works out the addresses the updater asks. The environment variable named by the caller, when it
 * holds a base address, gives the only endpoint. Otherwise the endpoints array of the updater
 * settings is used, with each address ending in /stable/latest.json moved to the channel from
 * HALVORINE_UPDATE_CHANNEL. The channel is stable when that variable is unset or when, once
 * trimmed and lower-cased, it is empty or holds anything but ASCII lower-case letters and digits.
 */
#include "updates/endpoints.hpp"

#include <algorithm>

#include "environment.hpp"

namespace halvorine::updates {
namespace {

constexpr std::string_view kChannelVariable = "HALVORINE_UPDATE_CHANNEL";
constexpr std::string_view kStableSuffix = "/stable/latest.json";

// Lower-case only: update_channel lower-cases first, so "Beta" passes as "beta".
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string update_channel() {
  const auto value = unicode_env(std::string(kChannelVariable));
  // Unset, or not valid UTF-8.
  if (!value) return std::string(kStableChannel);
  const std::string channel = unicode_lower(trim_unicode_space(*value));
  if (channel.empty() || !std::all_of(channel.begin(), channel.end(), is_ascii_alnum)) {
    return std::string(kStableChannel);
  }
  return channel;
}

std::optional<std::string> env_url(const std::string& variable) {
  const auto value = unicode_env(variable);
  if (!value) return std::nullopt;
  std::string text = trim_unicode_space(*value);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

std::string channel_endpoint(std::string_view endpoint, std::string_view channel) {
  if (channel != kStableChannel && endpoint.ends_with(kStableSuffix)) {
    std::string rewritten(endpoint.substr(0, endpoint.size() - kStableSuffix.size()));
    rewritten += '/';
    rewritten += channel;
    rewritten += "/latest.json";
    return rewritten;
  }
  return std::string(endpoint);
}

std::vector<std::string> endpoint_strings(const nlohmann::json& endpoints) {
  std::vector<std::string> texts;
  // Items that aren't strings are skipped without an error.
  for (const auto& item : endpoints) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::vector<std::string> channel_endpoints(const std::vector<std::string>& endpoints,
                                           std::string_view channel) {
  std::vector<std::string> rewritten;
  rewritten.reserve(endpoints.size());
  for (const auto& endpoint : endpoints) rewritten.push_back(channel_endpoint(endpoint, channel));
  return rewritten;
}

base::Result<std::vector<url::Url>> parse_endpoint(const std::vector<std::string>& endpoints) {
  std::vector<url::Url> urls;
  urls.reserve(endpoints.size());
  for (const auto& endpoint : endpoints) {
    auto parsed = url::Url::parse(endpoint);
    if (!parsed) {
      // The first address that fails to parse ends the parsing, its text leading the message.
      return base::unexpected(endpoint + ": " + std::string(url::message(parsed.error())));
    }
    urls.push_back(std::move(*parsed));
  }
  return urls;
}

base::Result<std::vector<url::Url>> update_endpoints(const nlohmann::json* settings,
                                                     const std::string& variable) {
  const std::string channel = update_channel();
  // The variable's address is used as it stands, without the channel rewrite.
  if (const auto base = env_url(variable)) return parse_endpoint({*base + "/latest.json"});
  std::vector<std::string> texts;
  if (settings != nullptr && settings->is_object()) {
    const auto found = settings->find("endpoints");
    if (found != settings->end() && found->is_array()) {
      texts = channel_endpoints(endpoint_strings(*found), channel);
    }
  }
  // Missing or malformed settings give an empty list, returned as success.
  return parse_endpoint(texts);
}

base::Result<std::vector<url::Url>> update_endpoints(const weft::App& app,
                                                     const std::string& variable) {
  return update_endpoints(app.context().component("updater"), variable);
}

}  // namespace halvorine::updates
