// The navigation and new-window filters that keep an app window on the Site.
#pragma once

#include <optional>

#include "url/url.hpp"
#include "weft/app.hpp"
#include "weft/window.hpp"
#include "windows/browser_gate.hpp"

namespace halvorine {

/// Lets through the Site origin, the asset origin, the development server and
/// "about:blank"; sends other web pages to the browser when the window's `gate`
/// admits them; refuses and logs the rest.
bool allow_navigation(const weft::App& app, const url::Url& site,
                      const std::optional<url::Url>& dev_url, const BrowserGate& gate,
                      const url::Url& target);

/// An app page of the Site becomes a new app window; another web page goes to the
/// browser when the window's `gate` admits it; the rest is logged. Always denies
/// the web view's own window.
weft::NewWindowResponse handle_new_window(const weft::App& app, const url::Url& site,
                                          const BrowserGate& gate, const url::Url& requested);

}  // namespace halvorine
