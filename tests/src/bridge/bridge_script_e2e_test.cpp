// The bridge script in WebKit under a display: the script the app gives its
// windows, run by the framework's test app as an initialisation script, on a
// page of the Site and on pages of every other origin a window may show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/bridge_script.hpp"
#include "harness.hpp"
#include "site_pages.hpp"

namespace halvorine::e2e {
namespace {

using weft::e2e::Home;
using weft::e2e::json;
using weft::e2e::Site;

// What `typeof window.halvorineApp` is in a page at `address` of a window that
// carries the bridge of `site`, as the page reports it to `site` under `probe`.
std::string bridge_in(const Site& site, const std::string& address, const std::string& probe) {
  const Home home;
  const std::string script = bridge_script(site.origin(), "0.1.0", "windows", "halvorine");
  auto app = weft::e2e::start_app(home, WEFT_E2E_APP, {"--script", script, "--open", address});
  if (!app->wait_for_event("page_load", {{"kind", "finished"}})) return "no page";
  app->send({{"op", "eval"},
             {"script", "fetch('" + site.origin() +
                            "/report', {method: 'POST', mode: 'no-cors', body: JSON.stringify("
                            "{page: '" +
                            probe + "', bridge: typeof window.halvorineApp})})"}});
  const auto probed =
      site.wait_for_result([&](const json& result) { return result.value("page", "") == probe; });
  app->send({{"op", "exit"}, {"code", 0}});
  app->wait_exit();
  return probed ? probed->value("bridge", "") : "no report";
}

TEST(BridgeScriptE2e, OnlyThePagesOfTheSiteOriginGetTheBridge) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/display.sh)";
  const Site site;
  EXPECT_EQ(bridge_in(site, site.origin() + "/weft/plain.html", "site"), "object");

  const Site other_port;
  const std::vector<std::string> elsewhere = {
      site.other_origin() + "/weft/plain.html",  // another host name for the same server
      other_port.origin() + "/weft/plain.html",  // another port
      "asset:index.html",                        // the start page's scheme and origin
      "about:blank",
  };
  for (std::size_t i = 0; i < elsewhere.size(); ++i) {
    EXPECT_EQ(bridge_in(site, elsewhere[i], "elsewhere-" + std::to_string(i)), "undefined")
        << elsewhere[i];
  }
}

TEST(BridgeScriptE2e, TheTableOfAddressesGetsTheBridgeInWebKitAsItSays) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/display.sh)";
  const Site site;
  const Site other;
  int n = 0;
  for (const site_pages::Case& c : site_pages::cases()) {
    if (!c.served) continue;
    const std::string address = site_pages::fill(c.address, site.port(), other.port());
    EXPECT_EQ(bridge_in(site, address, "table-" + std::to_string(n++)),
              c.bridge ? "object" : "undefined")
        << address;
  }
}

}  // namespace
}  // namespace halvorine::e2e
