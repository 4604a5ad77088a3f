// Setup: brings the shell to life once the event loop is ready.
#pragma once

#include "base/expected.hpp"
#include "shared/site.hpp"
#include "weft/acl.hpp"
#include "weft/app.hpp"

namespace halvorine {

/// The runtime capability "site-page": pages of the Site origin (and the app's own
/// local pages) in every window may start a window drag, toggle maximize and call
/// the 13 commands.
weft::Capability site_page_capability(const Site& site);

/// The setup callback. In order: the app log's path, Desktop, the start line, the
/// fault hook, the capability "site-page", the deep-link scheme's registration (a
/// failure is logged), the start path, the window "main" and the update checks. An
/// error (from the capability or the first window) stops the application.
base::Result<void> setup_app(weft::App& app, Site site);

}  // namespace halvorine
