// Addresses a window may show, and what the three checks that judge a page by
// its origin say of each: the navigation filter, the bridge script and the
// access control (with the Site guard behind it). They must agree: a page that
// the window may show as the Site gets window.halvorineApp and its commands are
// answered, and no other page gets either.
//
// The Site is http://127.0.0.1:{port}; "{port}" stands for its port and
// "{other}" for a port of another server.
#pragma once

#include <string>
#include <vector>

namespace halvorine::site_pages {

/// What a call of one of the Site's commands from the page meets.
enum class Call { Answered, RefusedByAcl, RefusedByGuard };

struct Case {
  std::string address;
  /// The navigation filter lets the window go there.
  bool navigates;
  /// The page gets window.halvorineApp.
  bool bridge;
  Call call;
  /// The test Site serves the address (http on 127.0.0.1 or "localhost").
  bool served;
};

inline const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"http://127.0.0.1:{port}/dashboard", true, true, Call::Answered, true},
      // User information is no part of an origin.
      {"http://user:pw@127.0.0.1:{port}/dashboard", true, true, Call::Answered, true},
      {"http://user@127.0.0.1:{port}/dashboard", true, true, Call::Answered, true},
      {"http://:pw@127.0.0.1:{port}/dashboard", true, true, Call::Answered, true},
      // Another host for the same server, another port, another scheme.
      {"http://localhost:{port}/dashboard", false, false, Call::RefusedByAcl, true},
      {"http://127.0.0.1:{other}/dashboard", false, false, Call::RefusedByAcl, true},
      {"https://127.0.0.1:{port}/dashboard", false, false, Call::RefusedByAcl, false},
      // A host that only starts with the Site's.
      {"http://127.0.0.1.example:{port}/dashboard", false, false, Call::RefusedByAcl, false},
      // User information that spells the Site, before another host.
      {"http://127.0.0.1:{port}@localhost:{port}/dashboard", false, false, Call::RefusedByAcl,
       true},
      {"http://user:pw@localhost:{port}/dashboard", false, false, Call::RefusedByAcl, true},
      // A page the Site made itself, and one another origin made.
      {"blob:http://127.0.0.1:{port}/0b9e2c1a-4f4e-4c55-9d1e-2f6f7c1d8e3a", true, true,
       Call::Answered, false},
      {"blob:http://localhost:{port}/0b9e2c1a-4f4e-4c55-9d1e-2f6f7c1d8e3a", false, false,
       Call::RefusedByAcl, false},
      // The start page: the access control admits the app's local pages, the
      // Site guard refuses them.
      {"weft://localhost/index.html", true, false, Call::RefusedByGuard, false},
      {"about:blank", true, false, Call::RefusedByAcl, false},
  };
  return all;
}

/// `address` with "{port}" and "{other}" filled in.
inline std::string fill(std::string address, int port, int other) {
  for (const auto& [slot, value] :
       {std::pair<std::string, int>{"{port}", port}, {"{other}", other}}) {
    for (std::size_t at; (at = address.find(slot)) != std::string::npos;) {
      address.replace(at, slot.size(), std::to_string(value));
    }
  }
  return address;
}

}  // namespace halvorine::site_pages
