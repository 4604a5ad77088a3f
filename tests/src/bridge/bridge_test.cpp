// The bridge script run by WebKit's JavaScript engine, in a global object that
// stands in for a page: a `location` with the page's origin and a framework
// invoke that gives back what it was asked, so each member shows the command it
// reaches and the arguments it sends.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bridge/bridge_script.hpp"
#include "bridge/dispatch.hpp"
#include "js_page.hpp"

// The engine keeps part of what it allocates in memory of its own, where the leak
// checker of the sanitizer build doesn't look: what it allocates isn't counted.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace halvorine {
namespace {

using js::Page;

constexpr const char* kSite = "https://halvorine.example:8443";

std::string script_for(const std::string& site) {
  return bridge_script(site, "0.1.0", "windows", "halvorine");
}

TEST(BridgeScript, EachMemberReachesItsCommand) {
  Page page(kSite, script_for(kSite));
  struct Case {
    std::string call;
    std::string command;
    std::string args;
  };
  const std::vector<Case> cases = {
      {"auth.start()", "app_sign_in_start", "{}"},
      {"auth.state()", "app_sign_in_state", "{}"},
      {"auth.take()", "app_sign_in_take", "{}"},
      {"openWindow('/chat?x=1')", "app_open_window", R"({"path":"/chat?x=1"})"},
      {"openWindow()", "app_open_window", "{}"},
      {"openExternal('https://a.example/')", "app_open_external",
       R"({"url":"https://a.example/"})"},
      {"window.minimize()", "app_window_minimize", "{}"},
      {"window.toggleMaximize()", "app_window_toggle_maximize", "{}"},
      {"window.close()", "app_window_close", "{}"},
      {"window.isMaximized()", "app_window_is_maximized", "{}"},
      {"updates.ready()", "app_update_ready", "{}"},
      {"updates.install()", "app_update_install", "{}"},
      {"connect.status()", "app_connect_status", "{}"},
      {"connect.open()", "app_connect_open", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(page.eval("halvorineApp." + c.call + ".command"), '"' + c.command + '"');
    EXPECT_EQ(page.eval("halvorineApp." + c.call + ".args"), c.args);
  }
  // The members reach the dispatcher's commands, all of them and no other.
  std::set<std::string> reached;
  for (const Case& c : cases) reached.insert(c.command);
  std::set<std::string> table;
  for (const Command& command : kCommands) table.emplace(command.name);
  EXPECT_EQ(reached, table);
  // Arguments the page adds beyond the named ones go nowhere.
  EXPECT_EQ(page.eval("halvorineApp.window.close({label: 'other'}).args"), "{}");
  EXPECT_EQ(page.eval("halvorineApp.openWindow('/a', 'b').args"), R"({"path":"/a"})");
}

TEST(BridgeScript, InvokeIsLookedUpOnEveryCall) {
  // The framework gives each document its own invoke; a member keeps none.
  Page page(kSite, script_for(kSite));
  EXPECT_EQ(page.eval("(window.__WEFT__ = {invoke: function (c) { return 'new ' + c; }},"
                      " halvorineApp.auth.take())"),
            R"("new app_sign_in_take")");
}

TEST(BridgeScript, InfoCarriesTheValuesExactly) {
  const std::string origin = "https://a.example";
  // Values that would end their string, the script or a line if glued in as text,
  // and one that looks like a later slot.
  const std::string version = "0.1.0\"+x+\"\\";
  const std::string platform = "__HALVORINE_SCHEME__";
  const std::string scheme = "x</script>\n\u2028'";
  Page page(origin, bridge_script(origin, version, platform, scheme));
  EXPECT_EQ(page.eval("[halvorineApp.info.version, halvorineApp.info.platform,"
                      " halvorineApp.info.scheme]"),
            R"(["0.1.0\"+x+\"\\","__HALVORINE_SCHEME__","x</script>\n)"
            "\u2028"
            R"('"])");
  EXPECT_EQ(page.eval("Object.keys(halvorineApp.info)"), R"(["version","platform","scheme"])");
}

TEST(BridgeScript, OnlyPagesOfTheSiteOriginGetTheBridge) {
  const std::string site = "http://127.0.0.1:47180";
  EXPECT_EQ(Page(site, script_for(site)).eval("typeof halvorineApp"), R"("object")");
  for (const std::string elsewhere : {
           "http://127.0.0.1:47181",   // another port
           "https://127.0.0.1:47180",  // another scheme
           "http://localhost:47180",   // another host for the same server
           "weft://localhost",         // the start page and the app's other local pages
           "null",                     // about:blank, data: and other opaque origins
           "http://127.0.0.1:47180.evil.example",
           "",
       }) {
    SCOPED_TRACE(elsewhere);
    Page page(elsewhere, script_for(site));
    EXPECT_EQ(page.added(), "[]");
  }
  // A quote in the origin's slot stays inside its string: it can't widen the check.
  const std::string hostile = R"(" || true || ")";
  EXPECT_EQ(Page("http://127.0.0.1:47180", script_for(hostile)).eval("typeof halvorineApp"),
            R"("undefined")");
}

TEST(BridgeScript, AddsOnlyTheFrozenBridgeToThePage) {
  Page page(kSite, script_for(kSite));
  EXPECT_EQ(page.added(), R"(["halvorineApp"])");
  EXPECT_EQ(page.eval("Object.keys(halvorineApp)"),
            R"(["info","auth","openWindow","openExternal","window","updates","connect"])");
  for (const std::string object :
       {"halvorineApp", "halvorineApp.info", "halvorineApp.auth", "halvorineApp.window",
        "halvorineApp.updates", "halvorineApp.connect"}) {
    SCOPED_TRACE(object);
    EXPECT_EQ(page.eval("Object.isFrozen(" + object + ")"), "true");
  }
  // A page's own strict code can't change it either.
  for (const std::string change :
       {"halvorineApp.extra = 1", "halvorineApp.auth.take = null", "delete halvorineApp.window",
        "halvorineApp.info.version = '9'", "halvorineApp.connect.open = null",
        "halvorineApp.updates.install = null"}) {
    SCOPED_TRACE(change);
    EXPECT_EQ(page.eval("(function () { 'use strict'; " + change + "; return 'changed'; })()")
                  .rfind("threw TypeError", 0),
              0u);
  }
  EXPECT_EQ(page.eval("halvorineApp.info.version"), R"("0.1.0")");
}

}  // namespace
}  // namespace halvorine
