// The framework on GTK and WebKitGTK, end to end: real windows, real pages of
// the local test Site, real IPC, real second launches. Each test is its own
// process (ctest) with its own Site, home and app.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "test_support/files.hpp"

namespace weft::e2e {
namespace {

// The ipc page sends its own requests and reports each answer to the Site under one key; ok(...)
// and refused(...) are the fixture's shapes of a granted and a refused answer.
TEST_F(Framework, PageRequestsGoThereAndBack) {
  auto app = start({"--open", page("/weft/ipc.html")});
  auto result = site.wait_for_result([](const json& r) { return is_page(r, "ipc"); });
  ASSERT_TRUE(result);
  // The payload comes back unchanged, the non-ASCII é and the array included.
  EXPECT_EQ((*result)["echo"], ok({{"payload", {{"text", "h\u00e9llo"}, {"list", {1, 2, 3}}}}}));
  EXPECT_EQ((*result)["bytes"], ok({{"bytes", {0, 7, 255}}}));
  EXPECT_EQ((*result)["buffer"], ok({{"bytes", {9, 8}}}));
  // A command that throws comes back refused with its own message, and a command absent from the
  // ACL is refused by name.
  EXPECT_EQ((*result)["fail"], refused("e2e failure"));
  EXPECT_EQ((*result)["unlisted"], refused("Command e2e_unlisted not allowed by ACL"));
  // The invoke function can't be replaced, and hooks of the page see only what
  // the page sends itself.
  EXPECT_EQ((*result)["frozen"], true);
  EXPECT_EQ((*result)["kept"], true);
  EXPECT_EQ((*result)["enumerable"], false);
  EXPECT_EQ((*result)["hooked"], ok({{"payload", {{"a", 1}}}}));
  // The page's hook saw exactly one call, carrying only the key "a", so nothing the framework adds
  // to a request reaches the page's hooks.
  EXPECT_EQ((*result)["seen"], json::array({json::array({"a"})}));
  // The text of the invoke function must not hold the quoted word "key" anywhere.
  EXPECT_EQ((*result)["source"].get<std::string>().find("\"key\""), std::string::npos);
}

// These messages are posted straight to the channel, past invoke; each report says whether any
// reply came back and, if one did, its raw text.
TEST_F(Framework, MessagesThatAreNoRequestsAreRefusedAndTheAppRunsOn) {
  auto app = start({"--open", page("/weft/forged.html")});
  auto result = site.wait_for_result([](const json& r) { return is_page(r, "forged"); });
  ASSERT_TRUE(result);
  // The raw reply to a refused message is itself JSON text: ok false and the reason after "invalid
  // IPC message: ".
  auto refusal = [](const std::string& why) {
    return json{{"answered", true},
                {"reply", json{{"ok", false}, {"value", "invalid IPC message: " + why}}.dump()}};
  };
  // A wrong key learns nothing: no answer at all.
  EXPECT_EQ((*result)["wrongKey"], json({{"answered", false}}));
  // A message that isn't text gets no reply either.
  EXPECT_EQ((*result)["notText"], json({{"answered", false}}));
  EXPECT_EQ((*result)["noKey"], refusal("no invoke key"));
  EXPECT_EQ((*result)["notJson"], refusal("not JSON"));
  EXPECT_EQ((*result)["deep"], refusal("nested too deep"));
  EXPECT_EQ((*result)["huge"], refusal("too large"));
  // A proper request sent after all the bad ones still succeeds.
  EXPECT_EQ((*result)["after"], ok({{"payload", {{"still", "here"}}}}));
  // With no wait, wait_exit is empty while the process still runs, so any exit up to here fails
  // the test.
  EXPECT_FALSE(app->wait_exit(0ms)) << "the app ended";
}

// The page is served from the Site's second origin; even the window's own command is refused
// there.
TEST_F(Framework, PagesOfAnotherOriginAreRefused) {
  auto app = start({"--open", site.other_origin() + "/weft/acl.html"});
  auto result = site.wait_for_result([](const json& r) { return is_page(r, "acl"); });
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["echo"], refused("Command e2e_echo not allowed by ACL"));
  EXPECT_EQ((*result)["drag"], refused("Command weft:window|start_dragging not allowed by ACL"));
}

// The two scripts are passed in this order; the first also records whether __WEFT__ already exists
// when it runs.
TEST_F(Framework, InitialisationScriptsRunInOrderInTheMainFrameOnly) {
  auto app = start({"--open", page("/weft/order.html"), "--script",
                    "window.__order = (window.__order || []).concat('first');"
                    "window.__firstSawWeft = typeof window.__WEFT__;",
                    "--script", "window.__order = window.__order.concat('second');"});
  auto main = site.wait_for_result([](const json& r) { return is_page(r, "order"); });
  ASSERT_TRUE(main);
  // saw is the order the scripts left in window.__order.
  EXPECT_EQ((*main)["saw"], json({"first", "second"}));
  EXPECT_EQ((*main)["firstSawWeft"], "object") << "the page script runs before them";
  EXPECT_EQ((*main)["dark"], true) << "the window's dark theme reaches the page";
  // The same-origin and the cross-origin iframe must each report: neither gets the scripts' array
  // or __WEFT__, and neither gets a reply to a forged message.
  for (const std::string from : {"same", "other"}) {
    auto frame = site.wait_for_result(
        [&](const json& r) { return is_page(r, "frame") && r.value("from", "") == from; });
    ASSERT_TRUE(frame) << from;
    EXPECT_EQ((*frame)["order"], nullptr) << from;
    EXPECT_EQ((*frame)["weft"], "undefined") << from;
    EXPECT_EQ((*frame)["forged"], json({{"answered", false}})) << from;
  }
}

// With "blocked" denied, the top-level navigation to a URL holding it is refused.
TEST_F(Framework, TheNavigationFilterDecidesTopLevelNavigationsOnly) {
  auto app = start({"--open", page("/weft/nav.html"), "--deny", "blocked"});
  ASSERT_TRUE(site.wait_for_result([](const json& r) { return is_page(r, "nav"); }));
  // The nav page's iframe must have loaded before the events are checked for its URL below.
  ASSERT_TRUE(site.wait_for_result(
      [](const json& r) { return is_page(r, "frame") && r.value("from", "") == "nav"; }));
  // The refused navigation is reported with its full address and allowed false.
  app->send({{"op", "eval"}, {"script", "location.href = '/weft/plain.html?blocked=1'"}});
  ASSERT_TRUE(app->wait_for_event(
      "navigation", {{"url", page("/weft/plain.html?blocked=1")}, {"allowed", false}}));
  // WebKit cancels the page's loads as a refused navigation ends: a report
  // caught there is sent again.
  app->send({{"op", "eval"},
             {"script",
              "(function again() { report({page: 'stayed', href: location.href})"
              ".catch(again); })()"}});
  // The page still reports its first address, so the window never left nav.html.
  auto stayed = site.wait_for_result([](const json& r) { return is_page(r, "stayed"); });
  ASSERT_TRUE(stayed);
  EXPECT_EQ((*stayed)["href"], page("/weft/nav.html"));
  // No event of any kind names the iframe's page, and no page_load names the refused address.
  for (const auto& event : app->events()) {
    EXPECT_EQ(event.value("url", "").find("frame.html"), std::string::npos)
        << "an iframe's load met the filter: " << event;
    EXPECT_FALSE(event.value("event", "") == "page_load" &&
                 event.value("url", "").find("blocked") != std::string::npos)
        << "a refused navigation reported a page load: " << event;
  }
  // An allowed navigation from the same page loads as usual and ends in a finished page_load.
  app->send({{"op", "eval"}, {"script", "location.href = '/weft/plain.html?went=1'"}});
  EXPECT_TRUE(app->wait_for_event(
      "page_load", {{"kind", "finished"}, {"url", page("/weft/plain.html?went=1")}}));
}

// By the first finished load there are exactly two page_load events: started, then the finished
// one waited for, both with the opened URL.
TEST_F(Framework, PageLoadsAreReportedStartedThenFinished) {
  auto app = start({"--open", page("/weft/plain.html")});
  ASSERT_TRUE(app->wait_for_event("page_load", {{"kind", "finished"}}));
  std::vector<json> loads;
  for (const auto& event : app->events()) {
    if (event.value("event", "") == "page_load") loads.push_back(event);
  }
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0]["kind"], "started");
  EXPECT_EQ(loads[0]["url"], page("/weft/plain.html"));
  EXPECT_EQ(loads[1]["url"], page("/weft/plain.html"));
  // A replace to about:blank is reported the same way, under that address.
  app->send({{"op", "eval"}, {"script", "location.replace('about:blank')"}});
  EXPECT_TRUE(app->wait_for_event("page_load", {{"kind", "finished"}, {"url", "about:blank"}}));
}

// Each pair is a Site path that fails and the exact error text reported for it; every case starts
// its own app.
TEST_F(Framework, AFailedLoadIsReportedOnceAndItsErrorPageShowsLightOnTheDarkView) {
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"/loop/x", "Load cannot follow more than 20 redirections"},
      {"/reset/x", "Error receiving data: Connection reset by peer"},
  };
  for (const auto& [path, error] : failures) {
    SCOPED_TRACE(path);
    auto app = start({"--open", page(path)});
    // The failure is reported under the failed page's address with that error text.
    ASSERT_TRUE(app->wait_for_event("page_load",
                                    {{"kind", "failed"}, {"url", page(path)}, {"error", error}}));
    // The error page's own load, under the failed page's address.
    ASSERT_TRUE(app->wait_for_event("page_load", {{"kind", "finished"}, {"url", page(path)}}));
    // The error page can't report through the page's own helper, so the script posts its text and
    // body colour to the Site's /report endpoint with a no-cors fetch.
    app->send({{"op", "eval"},
               {"script", "fetch('" + site.origin() +
                              "/report', {method: 'POST', mode: 'no-cors', body: JSON.stringify("
                              "{page: 'error', path: '" +
                              path +
                              "', text: document.body.textContent,"
                              " color: getComputedStyle(document.body).color})})"}});
    const auto shown = site.wait_for_result(
        [&](const json& r) { return is_page(r, "error") && r.value("path", "") == path; });
    ASSERT_TRUE(shown);
    // The error page shows exactly the error message.
    EXPECT_EQ((*shown)["text"], error);
    // The window's web view paints black beneath the page.
    EXPECT_EQ((*shown)["color"], "rgb(255, 255, 255)");
    // Each failed page_load adds 1 through the bool; a second one would mean the error page's own
    // load was reported as failed as well.
    int failed = 0;
    for (const auto& event : app->events()) {
      failed += event.value("event", "") == "page_load" && event.value("kind", "") == "failed";
    }
    EXPECT_EQ(failed, 1);
    // Each case ends its app through the exit op with code 0 before the next case starts one.
    app->send({{"op", "exit"}, {"code", 0}});
    EXPECT_EQ(app->wait_exit(), 0);
  }
}

// With --refuse-close the display's close request is reported, but the main window stays listed;
// only the destroy op then ends the window and the app with 0.
TEST_F(Framework, AClosedWindowEndsTheAppAndARefusedCloseKeepsIt) {
  auto kept = start({"--open", page("/weft/plain.html"), "--refuse-close"});
  Display display;
  auto window = display.wait_for_window(kept->pid());
  ASSERT_TRUE(window);
  display.request_close(*window);
  ASSERT_TRUE(kept->wait_for_event("window", {{"kind", "close_requested"}}));
  kept->send({{"op", "windows"}});
  auto windows = kept->wait_for_event("windows");
  ASSERT_TRUE(windows);
  EXPECT_EQ((*windows)["labels"], json({"main"}));
  kept->send({{"op", "destroy"}});
  EXPECT_TRUE(kept->wait_for_event("window", {{"kind", "destroyed"}}));
  EXPECT_EQ(kept->wait_exit(), 0);

  // Without that flag the same request destroys the window and the app ends with 0.
  auto closed = start({"--open", page("/weft/plain.html")});
  window = display.wait_for_window(closed->pid());
  ASSERT_TRUE(window);
  display.request_close(*window);
  EXPECT_TRUE(closed->wait_for_event("window", {{"kind", "destroyed"}}));
  EXPECT_EQ(closed->wait_exit(), 0);
}

// What a session manager, `systemctl stop`, Ctrl+C or a closed terminal send:
// the app ends through its exit, its window's geometry kept, and then by the
// signal, as its sender expects.
TEST_F(Framework, ATerminationSignalEndsTheAppThroughItsExit) {
  Display display;
  // The file is removed before each signal, so the check reads only what this run saved.
  const auto saved_file = home.config() / "dev.weft.e2e" / ".window-state.json";
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove(saved_file);
    auto app = start({"--open", page("/weft/plain.html")});
    ASSERT_TRUE(display.wait_for_window(app->pid()));
    ASSERT_EQ(::kill(app->pid(), signal), 0);
    // The exit code is 128 plus the signal's number, e.g. 143 for SIGTERM (15).
    EXPECT_EQ(app->wait_exit(), 128 + signal);
    // With no wait, both events must already have been recorded by the time the process ended.
    EXPECT_TRUE(app->wait_for_event("exit_requested", {{"code", 128 + signal}}, 0ms));
    EXPECT_TRUE(app->wait_for_event("exit", {{"code", 128 + signal}}, 0ms));
    std::ifstream file(saved_file);
    const json saved = json::parse(file, nullptr, false);
    // The app's default window, 800 x 600 and not maximized, is what was saved; width and height
    // are kept as floating numbers.
    EXPECT_TRUE(holds_all(saved.value("main", json()),
                          {{"width", 800.0}, {"height", 600.0}, {"maximized", false}}))
        << saved;
  }
}

// A second signal while the app is ending ends it there and then, even when the
// exit itself never finishes.
TEST_F(Framework, ASecondSignalEndsAnExitThatHangs) {
  // Each pair is a first and a second signal; the exit code must follow the second.
  const std::pair<int, int> cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGHUP, SIGINT}};
  for (const auto& [first, second] : cases) {
    SCOPED_TRACE(std::string(strsignal(first)) + ", then " + strsignal(second));
    // With --hang-on-exit the exit begun by the first signal never finishes, so only the second
    // signal can end the process.
    auto app = start({"--open", page("/weft/plain.html"), "--hang-on-exit"});
    ASSERT_EQ(::kill(app->pid(), first), 0);
    ASSERT_TRUE(app->wait_for_event("exit_requested", {{"code", 128 + first}}));
    ASSERT_EQ(::kill(app->pid(), second), 0);
    EXPECT_EQ(app->wait_exit(), 128 + second);
    // No exit event at all: the process ended before its exit completed.
    EXPECT_FALSE(app->wait_for_event("exit", json::object(), 0ms));
  }
}

TEST_F(Framework, TheAssetOriginServesAssetsAndMayProbeTheSite) {
  // The Site's origin travels in the query so that the asset page knows where to probe and report.
  auto app = start({"--open", "asset:index.html?site=" + site.origin()});
  auto result = site.wait_for_result([](const json& r) { return is_page(r, "asset"); });
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["origin"], "weft://localhost");
  EXPECT_EQ((*result)["secure"], true);
  // A no-cors fetch of another origin answers with an opaque response.
  EXPECT_EQ((*result)["probe"], "opaque") << "a no-cors fetch of the Site answers";
  EXPECT_EQ((*result)["missing"], 404);
  EXPECT_EQ((*result)["own"], 200);
  EXPECT_EQ((*result)["ownType"], "text/html");
  // Null: the page found no CORS header on its own asset.
  EXPECT_EQ((*result)["ownCors"], nullptr) << "no permissive CORS header";
}

// The second launch runs from another directory with a link and an argument holding a space; it
// hands both over and exits 0.
TEST_F(Framework, ASecondLaunchHandsOverAndEnds) {
  auto first = start({"--open", page("/weft/plain.html")});
  const auto elsewhere = home.root() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  auto second = start_app(home, WEFT_E2E_APP, {"weftest://open?path=/p", "two words"}, elsewhere);
  EXPECT_EQ(second->wait_exit(), 0);
  auto handed = first->wait_for_event("second_instance");
  ASSERT_TRUE(handed);
  // The arguments handed over begin with the program's path, and the space stays inside one
  // argument.
  EXPECT_EQ((*handed)["args"], json({WEFT_E2E_APP, "weftest://open?path=/p", "two words"}));
  EXPECT_EQ((*handed)["cwd"], elsewhere.string());
  EXPECT_TRUE(second->events().empty()) << "the second launch did nothing else";
}

// Both launch at once against the same home: one must end with 0 after handing over, and the other
// must keep running with the second_instance event.
TEST_F(Framework, OfTwoFirstLaunchesAtOnceOneRuns) {
  auto one = start_app(home, WEFT_E2E_APP, {"--open", "about:blank"});
  auto two = start_app(home, WEFT_E2E_APP, {"--open", "about:blank"});
  Process* ended = first_to_end({one.get(), two.get()});
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->wait_exit(0ms), 0);
  // Whichever process did not end first is taken to be the running instance.
  Process* running = ended == one.get() ? two.get() : one.get();
  EXPECT_TRUE(running->wait_for_event("second_instance"));
  EXPECT_FALSE(running->wait_exit(0ms));
}

// kill_now leaves the socket file behind in the runtime directory; the next launch must become the
// running instance anyway.
TEST_F(Framework, ASocketLeftByADeadInstanceIsRecovered) {
  auto dead = start({"--open", "about:blank"});
  dead->kill_now();
  ASSERT_TRUE(std::filesystem::exists(home.runtime() / "dev.weft.e2e.sock"));
  auto next = start({"--open", "about:blank"});
  EXPECT_FALSE(next->wait_exit(0ms));
  // A further launch reaches that new instance through the socket and ends with 0.
  auto second = start_app(home, WEFT_E2E_APP, {"x"});
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_TRUE(next->wait_for_event("second_instance"));
  struct stat info {};
  // lstat looks at the socket itself; its permission bits must be 0600, so only the owner may
  // connect.
  ASSERT_EQ(lstat((home.runtime() / "dev.weft.e2e.sock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Framework, TheSchemeRegistrationStartsTheAppWithTheLink) {
  // An executable path with every character the Exec quoting must keep.
  const auto folder = home.root() / "odd \"dir\" $HOME `x` \\ y";
  // The program is copied under that folder and under a name with a space, so the registration has
  // to quote its path.
  std::filesystem::create_directories(folder);
  const auto program = folder / "weft e2e app";
  std::filesystem::copy_file(WEFT_E2E_APP, program);
  // mimeapps.list already has two sections; the app's line must be added to Default Applications
  // with the rest kept byte for byte.
  std::ofstream(home.config() / "mimeapps.list")
      << "[Default Applications]\ntext/html=browser.desktop;\n\n[Added Associations]\n"
         "image/png=viewer.desktop;\n";
  auto app = start_app(home, program,
                       {"--site", site.origin(), "--scheme", "weftest", "--open", "about:blank"});
  auto setup = app->wait_for_event("setup");
  ASSERT_TRUE(setup);
  EXPECT_EQ((*setup)["registered"], "");

  // The handler line lands after the last entry of Default Applications, before the blank line
  // that ends the section.
  EXPECT_EQ(test_support::read_file(home.config() / "mimeapps.list"),
            "[Default Applications]\ntext/html=browser.desktop;\n"
            "x-scheme-handler/weftest=dev.weft.e2e-weftest.desktop;\n\n[Added Associations]\n"
            "image/png=viewer.desktop;\n");
  ASSERT_TRUE(std::filesystem::exists(home.data() / "applications/dev.weft.e2e-weftest.desktop"));

  // GLib's own reading of the registration: the default handler, then a real
  // launch of the link through it, which hands over to the running app.
  const std::string link = "weftest://open?path=/a b&c=$d";
  // gio runs with the test home's environment, so GLib reads the files written above; the link's
  // space, & and $ must come through the Exec quoting intact.
  EXPECT_EQ(run({"gio", "open", link}, home.environment()), 0);
  auto handed = app->wait_for_event("second_instance");
  ASSERT_TRUE(handed);
  // The launch went through the copied program, whose path arrives as the first argument, with the
  // link unchanged after it.
  EXPECT_EQ((*handed)["args"], json({program.string(), link}));
}

// A cookie with a max-age is persistent; after a clean exit, a second app in the same home must
// still send it.
TEST_F(Framework, CookiesOutliveTheApp) {
  auto first = start({"--open", page("/weft/plain.html")});
  ASSERT_TRUE(site.wait_for_result([](const json& r) { return is_page(r, "plain"); }));
  first->send({{"op", "eval"},
               {"script", "document.cookie = 'kept=1; max-age=3600'; report({page: 'set'})"}});
  ASSERT_TRUE(site.wait_for_result([](const json& r) { return is_page(r, "set"); }));
  first->send({{"op", "exit"}, {"code", 0}});
  ASSERT_EQ(first->wait_exit(), 0);

  auto second = start({"--open", page("/weft/plain.html")});
  ASSERT_TRUE(second->wait_for_event("page_load", {{"kind", "finished"}}));
  second->send({{"op", "eval"}, {"script", "report({page: 'got', cookie: document.cookie})"}});
  auto got = site.wait_for_result([](const json& r) { return is_page(r, "got"); });
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["cookie"], "kept=1");
}

TEST_F(Framework, WindowGeometryIsSavedAndRestored) {
  Display display;
  // Each state is waited for as X has it, then the app is asked once.
  const auto reached = [&](unsigned long window, const json& wanted) {
    return display
        .wait_for_state(window,
                        [&](const Display::State& x) { return holds_all(as_answered(x), wanted); })
        .has_value();
  };
  // Placed, and the window manager has told the client so: its moves are over.
  const auto settled_at = [&](unsigned long window, const json& wanted) {
    // settled_at also needs the window manager to have told the client where the window is, so no
    // move is still pending.
    return display
        .wait_for_state(window,
                        [&](const Display::State& x) {
                          return holds_all(as_answered(x), wanted) && x.settled();
                        })
        .has_value();
  };
  const json placed = {
      {"maximized", false}, {"x", 120}, {"y", 90}, {"width", 640}, {"height", 480}};
  auto first = start({"--open", page("/weft/plain.html"), "--decorations"});
  auto window = display.wait_for_window(first->pid());
  ASSERT_TRUE(window);
  // Asks for the geometry that placed expects.
  first->send({{"op", "geometry"}, {"x", 120}, {"y", 90}, {"width", 640}, {"height", 480}});
  ASSERT_TRUE(settled_at(*window, placed)) << as_answered(*display.state(*window));
  // ask sends the op and waits for the event named state.
  auto answer = first->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(holds_all(*answer, placed)) << *answer;
  first->send({{"op", "maximize"}});
  ASSERT_TRUE(settled_at(*window, {{"maximized", true}}));
  answer = first->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["maximized"], true) << *answer;
  first->send({{"op", "close"}});
  ASSERT_EQ(first->wait_exit(), 0);

  // The file keeps the unmaximized geometry, 640 x 480 at 120,90, alongside maximized true, which
  // is what lets the next launch unmaximize back to it.
  std::ifstream file(home.config() / "dev.weft.e2e" / ".window-state.json");
  const auto saved = json::parse(file, nullptr, false);
  EXPECT_EQ(
      saved,
      json({{"main",
             {{"width", 640.0}, {"height", 480.0}, {"x", 120}, {"y", 90}, {"maximized", true}}}}));

  // The second launch must come up maximized from the saved state.
  auto second = start({"--open", page("/weft/plain.html"), "--decorations"});
  window = display.wait_for_window(second->pid());
  ASSERT_TRUE(window);
  ASSERT_TRUE(reached(*window, {{"maximized", true}}));
  answer = second->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["maximized"], true) << *answer;
  // Unmaximizing must return to the saved position and size.
  second->send({{"op", "unmaximize"}});
  EXPECT_TRUE(settled_at(*window, placed))
      << "unmaximized to " << as_answered(*display.state(*window));
  answer = second->ask({{"op", "state"}}, "state");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(holds_all(*answer, placed)) << *answer;
}

}  // namespace
}  // namespace weft::e2e
