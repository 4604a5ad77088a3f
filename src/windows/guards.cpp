#include "windows/guards.hpp"

namespace halvorine {

bool allow_navigation(const weft::App& app, const url::Url& site,
                      const std::optional<url::Url>& dev_url, const url::Url& target) {
  (void)app;
  (void)site;
  (void)dev_url;
  (void)target;
  return false;
}

weft::NewWindowResponse handle_new_window(const weft::App& app, const url::Url& site,
                                          const url::Url& requested) {
  (void)app;
  (void)site;
  (void)requested;
  return weft::NewWindowResponse::Deny;
}

}  // namespace halvorine
