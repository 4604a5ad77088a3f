#include <atomic>

#include "url/url.hpp"

namespace url {

Origin Origin::opaque() {
  // Identities only need to differ; a process-wide counter hands them out.
  static std::atomic<std::uint64_t> next_id{1};
  Origin origin;
  // Relaxed ordering suffices because only uniqueness of the ids matters.
  origin.opaque_id_ = next_id.fetch_add(1, std::memory_order_relaxed);
  return origin;
}

Origin Origin::tuple(std::string scheme, Host host, std::optional<std::uint16_t> port) {
  Origin origin;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

bool Origin::same_origin(const Origin& other) const {
  // Two origins from separate opaque() calls never match, since each call takes a new id.
  if (is_opaque() || other.is_opaque()) return opaque_id_ == other.opaque_id_;
  return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
}

std::string Origin::serialize() const {
  if (is_opaque()) return "null";
  std::string out = scheme_ + "://" + serialize_host(host_);
  // The port appears only when one is stored.
  if (port_) out += ':' + std::to_string(*port_);
  return out;
}

}  // namespace url
