// Single instance: the first launch listens; a later launch hands its argument
// list and working folder to it and ends with exit code 0 while the application
// is being built, before anything else happens in it.
//
// The hand-over goes through a Unix-domain socket in $XDG_RUNTIME_DIR (else
// ~/.cache/weft) that only this user can reach; the peer's uid is checked and
// anything but a well-formed hand-over is dropped. The listener goes with the
// exit clean-up and comes back when that clean-up is undone.
//
// A launch waits at most 5 seconds for the instance: for the lock that launches
// take turns on, the connection and the acknowledgement together. Past that the
// build fails with the reason, which the application reports as it ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "weft/app.hpp"

namespace weft::plugins {

/// Called on the UI thread of the running instance.
using SecondInstanceCallback =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Plugin> single_instance(SecondInstanceCallback callback);

}  // namespace weft::plugins
