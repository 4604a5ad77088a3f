// The self-update plug-in's place in the framework's plug-in order. The update
// machinery itself reads the `updater` settings anew on every pass, so the plug-in
// holds nothing.
#pragma once

#include <memory>

#include "weft/app.hpp"

namespace halvorine::updates {

/// The plug-in "updater"; its initialisation always succeeds.
std::unique_ptr<weft::Plugin> plugin();

}  // namespace halvorine::updates
