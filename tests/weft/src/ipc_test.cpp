/*
 * Tests how a page's IPC call travels through the app. The harness sends a message from window
 * main with the window's invoke key. The message is parsed and checked against the granted
 * permissions for the page's current address, then passed to `dispatch`, whose responder fills the
 * reply slot that `invoke` returned. Replies only arrive once the backend runs its queue, so most
 * tests go through `call`, which runs the queue to idle. `dispatched` records each command that
 * got past the checks, so a test can tell a refusal from a handler answer.
 */
#include "weft/ipc.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"
#include "weft/backend.hpp"

namespace weft::test {
namespace {

using headless::Reply;
using nlohmann::json;

// An app whose pages on site.example may call "echo", "arg", "later", "drop",
// "twice" and "unknown" (which the dispatcher doesn't know), and drag windows.
class IpcTest : public testing::Test {
 protected:
  void SetUp() override {
    auto builder = h.builder();
    // The handler's bool says whether it knew the command; false makes the framework answer
    // "Command ... not found".
    builder.invoke_handler([this](InvokeRequest& request) { return dispatch(request); });
    h.start(std::move(builder),
            test_context(manifests_allowing(
                {"echo", "arg", "later", "drop", "twice", "unknown", "bytes", "utf8"})));
    // Commands are named both in the manifests and as permissions here; "secret" appears in
    // neither, and the refusal test relies on that. A fatal failure in SetUp makes gtest skip the
    // test body.
    ASSERT_TRUE(h.app->add_capability(everything(
        {"allow-echo", "allow-arg", "allow-later", "allow-drop", "allow-twice", "allow-unknown",
         "allow-bytes", "allow-utf8", "core:window:allow-start-dragging",
         "core:window:allow-internal-toggle-maximize"})));
    h.open("main", "https://site.example/dashboard");
  }

  // Records each command before answering, so tests can tell whether a request reached the
  // dispatcher at all.
  bool dispatch(InvokeRequest& request) {
    dispatched.push_back(request.command());
    const auto& command = request.command();
    if (command == "utf8") {
      // The answer carries a byte that is not valid UTF-8, to check that sending the reply copes
      // with it.
      request.responder().resolve(std::string("a\xff"));
    } else if (command == "echo") {
      // Echo reads the body as JSON, so it only serves calls with a JSON payload.
      request.responder().resolve(std::get<json>(request.body()));
    } else if (command == "arg") {
      // On failure the error text names the key, the command and the cause, which ArgumentTest
      // checks word for word.
      auto value = command_arg_string(request, "path");
      value ? request.responder().resolve(*value) : request.responder().reject(value.error());
    } else if (command == "bytes") {
      // Raw-bytes calls from `invoke_bytes` arrive with the body as a byte vector.
      const auto& bytes = std::get<std::vector<std::uint8_t>>(request.body());
      request.responder().resolve(bytes.size());
    } else if (command == "later") {
      // Captured here on the UI thread so that the task can check it runs elsewhere.
      const auto ui = std::this_thread::get_id();
      // The request is moved into the coroutine's parameters, so it lives in the coroutine frame
      // after `dispatch` returns and is answered from the task.
      spawn(*h.app, [](InvokeRequest request, std::thread::id ui) -> Task<> {
        EXPECT_NE(std::this_thread::get_id(), ui);
        request.responder().resolve("from a task");
        co_return;
      }(std::move(request), ui));
    } else if (command == "drop") {
      // Moving the request into `taken` and letting it go out of scope destroys the responder
      // unanswered, which rejects the call.
      InvokeRequest taken = std::move(request);
    } else if (command == "twice") {
      // Only the first answer counts. The later resolve and reject are ignored, as
      // ResponderAnswersOnce checks.
      request.responder().resolve(1);
      EXPECT_TRUE(request.responder().answered());
      request.responder().resolve(2);
      request.responder().reject("3");
    } else {
      return false;
    }
    return true;
  }

  // Invokes from window main with the right key and runs the backend to idle, so that a direct or
  // task answer is in the slot. It throws when no reply came, so the test fails naming the command
  // instead of reading an empty slot.
  Reply call(const std::string& command, json args = json::object()) {
    auto reply = h.backend->invoke("main", command, std::move(args));
    h.backend->run_until_idle();
    if (!reply->has_value()) throw std::runtime_error("no reply to " + command);
    return **reply;
  }

  Harness h;
  // Command names in the order they reached `dispatch`.
  std::vector<std::string> dispatched;
};

TEST_F(IpcTest, AnswersThroughTheDispatcher) {
  const Reply reply = call("echo", {{"a", 1}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, json({{"a", 1}}));
}

TEST_F(IpcTest, UnknownCommandIsNotFound) {
  // `dispatch` returns false for "unknown", although the ACL allows it.
  const Reply reply = call("unknown");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Command unknown not found");
}

TEST_F(IpcTest, CommandWithoutPermissionNeverReachesTheDispatcher) {
  const Reply reply = call("secret");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Command secret not allowed by ACL");
  // The ACL refusal comes before the handler, so nothing is recorded.
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(IpcTest, ReadsThePageAddressAtDispatchTime) {
  // The permission check reads the window's address as each call arrives. A page on another host
  // is refused, the app's own asset address passes, and an address that can't be parsed is
  // refused; only the one allowed call is dispatched.
  h.backend->set_url("main", "https://evil.example/");
  const Reply refused = call("echo", 1);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Command echo not allowed by ACL");
  h.backend->set_url("main", "weft://localhost/index.html");
  EXPECT_TRUE(call("echo", 1).ok);
  h.backend->set_url("main", "not a url");
  EXPECT_FALSE(call("echo", 1).ok);
  EXPECT_EQ(dispatched, std::vector<std::string>{"echo"});
}

TEST_F(IpcTest, WrongKeyIsDroppedUnansweredWithOneLine) {
  testing::internal::CaptureStderr();
  // A call with a wrong key gets no reply and reaches no handler. It leaves exactly one line on
  // stderr, and that line does not contain the real key.
  auto reply = h.backend->invoke("main", "echo", 1, std::string(64, '0'));
  h.backend->run_until_idle();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(reply->has_value());
  EXPECT_TRUE(dispatched.empty());
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.find(h.backend->invoke_key()), std::string::npos);
}

TEST_F(IpcTest, WrongKeyBurstGetsOneLineASecondWithTheCount) {
  const auto lines = [](const std::string& err) {
    return std::count(err.begin(), err.end(), '\n');
  };
  const std::string wrong(64, '0');
  testing::internal::CaptureStderr();
  // The first wrong-key message of a burst prints a full line; the other 999 are only counted.
  for (int i = 0; i < 1000; ++i) h.backend->invoke("main", "echo", 1, wrong);
  h.backend->run_until_idle();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines(err), 1) << err;

  // The burst goes on into the next second, then ends.
  testing::internal::CaptureStderr();
  // Each one-second tick prints the count dropped since the last line. That is 999 here, then 1
  // for the message sent during the next second. The third tick finds nothing counted, prints
  // nothing and ends the burst.
  h.backend->advance(std::chrono::seconds(1));
  h.backend->invoke("main", "echo", 1, wrong);
  h.backend->advance(std::chrono::seconds(1));
  h.backend->advance(std::chrono::seconds(1));
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "weft: dropped 999 more page messages with a wrong invoke key\n"
            "weft: dropped 1 more page messages with a wrong invoke key\n");

  // A later one starts a new burst with a line of its own.
  testing::internal::CaptureStderr();
  // With the burst over, the next wrong key is reported at once on a line of its own that names
  // the window.
  h.backend->invoke("main", "echo", 1, wrong);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "weft: dropped a page message with a wrong invoke key from window main\n");
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(IpcTest, MalformedMessagesAreRefused) {
  const std::string key = h.backend->invoke_key();
  // Cases: empty text, non-JSON, non-object, a missing or non-string key or cmd, and a missing
  // payload. Byte arrays hold values outside 0..255, non-integers, or come as a string. Last are
  // very deep nesting and a message longer than kMaxMessageSize.
  const std::vector<std::string> messages = {
      "",
      "not json",
      "[1,2]",
      R"({"cmd":"echo","payload":{}})",
      R"({"cmd":"echo","payload":{},"key":5})",
      json{{"key", key}, {"payload", 1}}.dump(),
      json{{"key", key}, {"cmd", 5}, {"payload", 1}}.dump(),
      json{{"key", key}, {"cmd", "echo"}}.dump(),
      json{{"key", key}, {"cmd", "bytes"}, {"bytes", {1, 256}}}.dump(),
      json{{"key", key}, {"cmd", "bytes"}, {"bytes", {-1}}}.dump(),
      json{{"key", key}, {"cmd", "bytes"}, {"bytes", {1.5}}}.dump(),
      json{{"key", key}, {"cmd", "bytes"}, {"bytes", "AAEC"}}.dump(),
      R"({"key":")" + key + R"(","cmd":"echo","payload":)" + std::string(100000, '[') +
          std::string(100000, ']') + "}",
      R"({"key":")" + key + R"(","cmd":"echo","payload":")" + std::string(kMaxMessageSize, 'x') +
          "\"}",
  };
  for (const auto& message : messages) {
    auto reply = h.backend->send_raw("main", message);
    // Unlike a wrong key, a malformed message still gets a reply. Only 80 characters are printed
    // on failure, because two of the messages are huge.
    ASSERT_TRUE(reply->has_value()) << message.substr(0, 80);
    EXPECT_FALSE((*reply)->ok);
    EXPECT_TRUE((*reply)->value.get<std::string>().starts_with("invalid IPC message: "))
        << (*reply)->value;
  }
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(IpcTest, RawBytesReachTheDispatcher) {
  // The three bytes arrive as a byte vector, and the handler answers with their count.
  auto reply = h.backend->invoke_bytes("main", "bytes", {0, 1, 255});
  ASSERT_TRUE(reply->has_value());
  EXPECT_EQ((*reply)->value, 3);
}

// One bad argument value and the cause text expected after the fixed prefix.
struct ArgCase {
  json args;
  std::string error;
};

class ArgumentTest : public IpcTest, public testing::WithParamInterface<ArgCase> {};

TEST_P(ArgumentTest, NamesTheCause) {
  const Reply reply = call("arg", GetParam().args);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "invalid args `path` for command `arg`: " + GetParam().error);
}

// Non-object args and a key that differs only in case both count as missing. Other values name
// their JSON type, and scalars also their value; floats always get a fractional part and large
// ones are written in full, so 1e21 shows as 1000000000000000000000.0.
INSTANTIATE_TEST_SUITE_P(
    Causes, ArgumentTest,
    testing::Values(
        ArgCase{json::object(), "command arg missing required key path"},
        ArgCase{json::array(), "command arg missing required key path"},
        ArgCase{"path", "command arg missing required key path"},
        ArgCase{{{"Path", "/"}}, "command arg missing required key path"},
        ArgCase{{{"path", nullptr}}, "invalid type: null, expected a string"},
        ArgCase{{{"path", true}}, "invalid type: boolean `true`, expected a string"},
        ArgCase{{{"path", 5}}, "invalid type: integer `5`, expected a string"},
        ArgCase{{{"path", -5}}, "invalid type: integer `-5`, expected a string"},
        ArgCase{{{"path", 1.5}}, "invalid type: floating point `1.5`, expected a string"},
        ArgCase{{{"path", 2.0}}, "invalid type: floating point `2.0`, expected a string"},
        ArgCase{{{"path", 1e21}},
                "invalid type: floating point `1000000000000000000000.0`, expected a string"},
        ArgCase{{{"path", {1}}}, "invalid type: sequence, expected a string"},
        ArgCase{{{"path", {{"a", 1}}}}, "invalid type: map, expected a string"}));

TEST_F(IpcTest, ArgumentFromABytesPayload) {
  // A bytes payload has no keys, so reading a named argument from it fails with its own cause.
  auto reply = h.backend->invoke_bytes("main", "arg", {1});
  ASSERT_TRUE(reply->has_value());
  EXPECT_EQ((*reply)->value,
            "invalid args `path` for command `arg`: command arg expected a value for key path but "
            "the IPC call used a bytes payload");
}

TEST_F(IpcTest, StringArgument) {
  const Reply reply = call("arg", {{"path", "/dashboard"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, "/dashboard");
}

TEST_F(IpcTest, ResponderAnswersOnce) {
  // The slot would show a second delivery as a changed value.
  const Reply reply = call("twice");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, 1);
}

TEST_F(IpcTest, DroppedResponderRejects) {
  const Reply reply = call("drop");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "the request was dropped without an answer");
}

TEST_F(IpcTest, TaskCommandIsAnsweredThroughTheUiThread) {
  auto reply = h.backend->invoke("main", "later", json::object());
  // The task may be done already, but its answer waits for the UI thread.
  EXPECT_FALSE(reply->has_value());
  // Running the queue delivers the answer the task produced.
  h.backend->run_until_idle();
  ASSERT_TRUE(reply->has_value());
  EXPECT_TRUE((*reply)->ok);
  EXPECT_EQ((*reply)->value, "from a task");
}

TEST_F(IpcTest, AnswersWithInvalidUtf8StillGoOut) {
  // The invalid byte is replaced in the reply rather than making the answer fail.
  const Reply reply = call("utf8");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, "a\xEF\xBF\xBD");
}

TEST_F(IpcTest, DragRegionCommandsAreHandledByTheFramework) {
  // The framework answers these commands itself, never calling `dispatch`. Toggle-maximize flips
  // the window's state, so two calls record Maximize and then Unmaximize.
  EXPECT_TRUE(call(std::string(kStartDraggingCommand)).ok);
  EXPECT_TRUE(call(std::string(kToggleMaximizeCommand)).ok);
  EXPECT_TRUE(*h.app->window("main")->is_maximized());
  EXPECT_TRUE(call(std::string(kToggleMaximizeCommand)).ok);
  EXPECT_EQ(
      h.backend->window("main").ops,
      (std::vector<WindowOp>{WindowOp::StartDragging, WindowOp::Maximize, WindowOp::Unmaximize}));
  EXPECT_TRUE(dispatched.empty());
}

TEST(IpcAclTest, DragRegionNeedsItsPermission) {
  Harness h;
  bool dispatched = false;
  auto builder = h.builder();
  // The handler would set `dispatched` if the framework passed the unpermitted drag command on to
  // it.
  builder.invoke_handler([&](InvokeRequest&) { return dispatched = true; });
  h.start(std::move(builder));
  // A capability that lists no permissions, so the built-in drag command meets the ACL like any
  // other command.
  ASSERT_TRUE(h.app->add_capability(everything({})));
  h.open("main");
  auto reply = h.backend->invoke("main", std::string(kStartDraggingCommand), json::object());
  ASSERT_TRUE(reply->has_value());
  EXPECT_EQ((*reply)->value, not_allowed_by_acl(kStartDraggingCommand));
  EXPECT_TRUE(h.backend->window("main").ops.empty());
  EXPECT_FALSE(dispatched);
}

}  // namespace
}  // namespace weft::test
