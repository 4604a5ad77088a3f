/*
 * Sends commands through a headless ShellApp whose window "main" sits on a Site page, and checks
 * the layers a request passes in order: the access list by page origin, then the command's
 * arguments, then the Site guard. The guard is checked both when a task is queued and again when
 * it runs. For queued invokes, replies are read only after run_until_idle. A refusal is a reply
 * with ok false whose value is the error text. The last test calls invoke_handler directly to show
 * that names it doesn't know are left unanswered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/dispatch.hpp"
#include "shell_app.hpp"

namespace halvorine::test {
namespace {

using ::testing::ElementsAre;

constexpr char kSitePage[] = "https://halvorine.example/dashboard";
constexpr char kStartPage[] = "weft://localhost/index.html";
constexpr char kRefused[] = "only the site's pages may ask";

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.start();
    // Every test starts on the Site page. Tests that need another address call set_url again
    // before calling.
    shell.backend->set_url("main", kSitePage);
  }

  weft::headless::Reply call(const std::string& command,
                             nlohmann::json args = nlohmann::json::object()) {
    return shell.call("main", command, std::move(args));
  }
  void expect_refusal(const weft::headless::Reply& reply, const std::string& text) {
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, nlohmann::json(text));
  }

  ShellApp shell;
};

TEST_F(DispatchTest, OpenWindowOpensTheNextLabel) {
  const auto reply = call("app_open_window", {{"path", "/p/7f3a"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, nullptr);
  // The new window takes the label "window-2" after "main". Its first initialization script gives
  // the page its start address: the path "/p/7f3a" joined to the origin of kSitePage.
  EXPECT_THAT(shell.backend->labels(), ElementsAre("main", "window-2"));
  EXPECT_EQ(shell.backend->window("window-2").settings.initialization_scripts.at(0),
            "window.__HALVORINE_START__ = \"https://halvorine.example/p/7f3a\";");
}

TEST_F(DispatchTest, OpenWindowRefusesWhatIsNoAppPage) {
  // Each of these is refused with its own path in the message. They include encoded and dot
  // segments such as "/d%61shboard" and "/p/%2e%2e/settings", as well as relative and
  // protocol-relative forms.
  for (const std::string path :
       {"", "dashboard", "/", "//dashboard", "//evil.example/p", "/settings", "/Dashboard",
        "/d%61shboard", "/dash", "/p/../../x", "/p/%2e%2e/settings"}) {
    SCOPED_TRACE(path);
    expect_refusal(call("app_open_window", {{"path", path}}), "not a page of the app: " + path);
  }
  EXPECT_THAT(shell.backend->labels(), ElementsAre("main"));
  // Refused paths take no window number.
  EXPECT_EQ(shell.desktop().windows_opened.load(), 1u);
}

TEST_F(DispatchTest, ArgumentsAreTakenBeforeTheSiteGuard) {
  shell.backend->set_url("main", kStartPage);
  // The start page isn't the Site's, yet a missing, null or mistyped argument is reported as an
  // argument error, so arguments are read before the guard. An array instead of an object counts
  // as a missing key.
  expect_refusal(call("app_open_window"),
                 "invalid args `path` for command `app_open_window`: command app_open_window "
                 "missing required key path");
  expect_refusal(call("app_open_window", {{"path", nullptr}}),
                 "invalid args `path` for command `app_open_window`: invalid type: null, "
                 "expected a string");
  expect_refusal(call("app_open_external", {{"url", 5}}),
                 "invalid args `url` for command `app_open_external`: invalid type: integer `5`, "
                 "expected a string");
  expect_refusal(call("app_open_external", nlohmann::json::array({"https://x.example"})),
                 "invalid args `url` for command `app_open_external`: command app_open_external "
                 "missing required key url");

  // With a valid argument the start page meets the Site guard.
  expect_refusal(call("app_open_window", {{"path", "/dashboard"}}), kRefused);
  expect_refusal(call("app_open_external", {{"url", "https://example.com/"}}), kRefused);
  EXPECT_THAT(shell.backend->labels(), ElementsAre("main"));
}

TEST_F(DispatchTest, BytesPayloadIsAnArgumentError) {
  // Sends a raw bytes payload instead of JSON. The reply is filled only after run_until_idle lets
  // the backend run the queued task.
  auto reply = shell.backend->invoke_bytes("main", "app_open_window", {1, 2, 3});
  shell.backend->run_until_idle();
  ASSERT_TRUE(reply->has_value());
  expect_refusal(**reply,
                 "invalid args `path` for command `app_open_window`: command app_open_window "
                 "expected a value for key path but the IPC call used a bytes payload");
}

TEST_F(DispatchTest, StartPagePassesTheAclAndMeetsTheGuard) {
  shell.backend->set_url("main", kStartPage);
  for (const Command& entry : kCommands) {
    const std::string_view command = entry.name;
    // These two take a required argument, so a bare call would end in an argument error rather
    // than the guard's refusal checked here.
    if (command == "app_open_window" || command == "app_open_external") continue;
    SCOPED_TRACE(command);
    expect_refusal(call(std::string(command)), kRefused);
  }
  // exit_code stays empty, so none of the commands called from the start page ended the app.
  EXPECT_FALSE(shell.backend->exit_code());
}

TEST_F(DispatchTest, OtherOriginsAreRefusedByTheAcl) {
  for (const std::string page :
       {"http://halvorine.example/dashboard", "https://halvorine.example:8443/dashboard",
        "https://www.halvorine.example/", "https://other.example/", "about:blank"}) {
    SCOPED_TRACE(page);
    shell.backend->set_url("main", page);
    // Another scheme, port or host fails the access list before anything else. app_open_window
    // with no path gets the ACL text, not the argument error the start page got.
    expect_refusal(call("app_update_ready"), "Command app_update_ready not allowed by ACL");
    expect_refusal(call("app_open_window"), "Command app_open_window not allowed by ACL");
  }
}

TEST_F(DispatchTest, NamesOutsideTheThirteenAreRefused) {
  for (const std::string name : {"app_nothing", "APP_UPDATE_READY", "app_update_ready ", ""}) {
    SCOPED_TRACE(name);
    // Matching is exact: a different case, a trailing space or an empty name each gets the ACL
    // refusal, with the name as sent.
    expect_refusal(call(name), "Command " + name + " not allowed by ACL");
  }
}

TEST_F(DispatchTest, SitePageGetsAnswers) {
  const auto ready = call("app_update_ready");
  EXPECT_TRUE(ready.ok);
  EXPECT_EQ(ready.value, nullptr);
}

TEST_F(DispatchTest, TaskCommandChecksTheAddressWhenItRuns) {
  // The page leaves the Site after sending the request, before its task runs.
  auto reply = shell.backend->invoke("main", "app_open_window", {{"path", "/dashboard"}});
  shell.backend->set_url("main", "https://other.example/");
  shell.backend->run_until_idle();
  ASSERT_TRUE(reply->has_value());
  expect_refusal(**reply, kRefused);
  EXPECT_THAT(shell.backend->labels(), ElementsAre("main"));
}

TEST_F(DispatchTest, TaskCommandChecksTheAddressWhenItArrives) {
  // A page that passes the access control but is not the Site's asks, then the
  // window goes to the Site before the task runs.
  for (const std::string command : {"app_open_window", "app_connect_status", "app_connect_open"}) {
    SCOPED_TRACE(command);
    shell.backend->set_url("main", kStartPage);
    // The connect commands get the same extra path argument. The request is refused even though
    // the page is on the Site by the time the task runs, so the address at arrival must pass too.
    auto reply = shell.backend->invoke("main", command, {{"path", "/dashboard"}});
    shell.backend->set_url("main", kSitePage);
    shell.backend->run_until_idle();
    ASSERT_TRUE(reply->has_value());
    expect_refusal(**reply, kRefused);
  }
  EXPECT_THAT(shell.backend->labels(), ElementsAre("main"));
}

// The dispatcher on its own: a name outside the 13 is left to the framework.
class RecordingChannel : public weft::Responder::Channel {
 public:
  // Records each delivery in order, so a test can see whether a responder ever answered.
  void deliver(bool ok, nlohmann::json value) override { delivered.emplace_back(ok, value); }
  std::vector<std::pair<bool, nlohmann::json>> delivered;
};

TEST_F(DispatchTest, HandlerLeavesUnknownNamesUnanswered) {
  auto channel = std::make_shared<RecordingChannel>();
  {
    weft::InvokeRequest request("app_Update_ready", nlohmann::json::object(),
                                weft::Window(*shell.app, "main"), weft::Responder(channel));
    // invoke_handler returns false for a name not in the table, matched with case, and leaves the
    // responder unanswered. The known name returns true and is answered.
    EXPECT_FALSE(invoke_handler(request));
    EXPECT_FALSE(request.responder().answered());
  }
  weft::InvokeRequest known("app_update_ready", nlohmann::json::object(),
                            weft::Window(*shell.app, "main"), weft::Responder(channel));
  EXPECT_TRUE(invoke_handler(known));
  EXPECT_TRUE(known.responder().answered());
}

}  // namespace
}  // namespace halvorine::test
