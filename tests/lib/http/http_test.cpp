// The client against a real HTTPS server on 127.0.0.1 whose certificates come from a test
// CA made with openssl for each run and trusted through SSL_CERT_FILE.
#include "http/http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "base64/base64.hpp"
#include "test_support/process.hpp"

namespace http {
namespace {

// A response read whole: what the tests look at of one call.
struct Response : Head {
  std::string body;
};

// GET `request.url` and read the whole body, whatever the status.
base::Expected<Response, Error> get(const Request& request) {
  Response response;
  auto head = fetch(
      request, [](const Head&) { return Next::ReadBody; },
      [&](std::string_view piece) {
        response.body.append(piece);
        return true;
      });
  if (!head) return base::unexpected(std::move(head).error());
  static_cast<Head&>(response) = std::move(*head);
  return response;
}

}  // namespace
}  // namespace http

namespace {

namespace fs = std::filesystem;

using test_support::run;
using test_support::start;

url::Url parse(const std::string& text) {
  return url::Url::parse(text).value();
}

class HttpTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string templ = (fs::temp_directory_path() / "http-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    const auto path = [](const char* name) { return (dir_ / name).string(); };
    const std::vector<std::string> new_key = {"-newkey", "ec", "-pkeyopt",
                                              "ec_paramgen_curve:prime256v1", "-nodes"};
    const auto req = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"openssl", "req"});
      args.insert(args.end(), new_key.begin(), new_key.end());
      return run(args);
    };
    ASSERT_EQ(
        req({"-x509", "-days", "2", "-subj", "/CN=Halvorine Test CA", "-keyout", path("ca.key"),
             "-out", path("ca.pem"), "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"}),
        0);
    ASSERT_EQ(req({"-x509", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout", path("self.key"),
                   "-out", path("self.pem"), "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    for (const auto& [name, san] :
         {std::pair{"good", "IP:127.0.0.1"}, std::pair{"wrong", "DNS:wrong.example"}}) {
      const std::string base = name;
      std::ofstream(path((base + ".ext").c_str()))
          << "subjectAltName=" << san << "\nextendedKeyUsage=serverAuth\n";
      ASSERT_EQ(req({"-subj", "/CN=" + base, "-keyout", path((base + ".key").c_str()), "-out",
                     path((base + ".csr").c_str())}),
                0);
      ASSERT_EQ(run({"openssl", "x509", "-req", "-days", "2", "-in", path((base + ".csr").c_str()),
                     "-CA", path("ca.pem"), "-CAkey", path("ca.key"), "-CAcreateserial", "-out",
                     path((base + ".pem").c_str()), "-extfile", path((base + ".ext").c_str())}),
                0);
    }

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server_ = start({"python3", HTTP_TEST_SERVER, dir_.string()}, out[1]);
    close(out[1]);
    ASSERT_GT(server_, 0);
    FILE* ports = fdopen(out[0], "r");
    ASSERT_EQ(std::fscanf(ports, "%d %d %d %d", &tls_, &wrong_, &untrusted_, &plain_), 4);
    std::fclose(ports);

    setenv("SSL_CERT_FILE", path("ca.pem").c_str(), 1);
    // Loopback traffic goes straight to the server.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
  }

  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  static std::string at(int port, std::string_view path, std::string_view scheme = "https",
                        std::string_view userinfo = "") {
    return std::string(scheme) + "://" + std::string(userinfo) +
           "127.0.0.1:" + std::to_string(port) + std::string(path);
  }
  static http::Request request(const std::string& text) { return http::Request(parse(text)); }

  static inline fs::path dir_;
  static inline pid_t server_ = -1;
  static inline int tls_ = 0, wrong_ = 0, untrusted_ = 0, plain_ = 0;
};

// The message of a failed call, or a note that it didn't fail.
template <class T>
std::string failure(const base::Expected<T, http::Error>& result) {
  return result ? std::string("no failure") : result.error().message();
}

TEST(HttpStatus, NamesStandardCodesAndOnlyThose) {
  const std::pair<int, std::string> cases[] = {
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {500, "500 Internal Server Error"},
      {306, "306 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(http::status_text(code), text);
}

TEST_F(HttpTest, GivesEveryStatusWithItsBody) {
  const std::pair<int, std::string> cases[] = {
      {200, "status 200"}, {404, "status 404"}, {500, "status 500"}, {599, "status 599"}, {204, ""},
  };
  for (const auto& [code, body] : cases) {
    const auto response = http::get(request(at(tls_, "/status/" + std::to_string(code))));
    ASSERT_TRUE(response.has_value()) << failure(response);
    EXPECT_EQ(response->status, code);
    EXPECT_EQ(response->body, body);
    EXPECT_EQ(response->header("CONTENT-type"), "text/plain");
  }
}

TEST_F(HttpTest, ReadsABodyArrivingInPieces) {
  const std::string whole = "piece-0;piece-1;piece-2;piece-3;piece-4;";
  for (const char* path : {"/pieces", "/pieces?chunked"}) {
    std::vector<std::string> pieces;
    const auto head = http::fetch(
        request(at(tls_, path)), [](const http::Head&) { return http::Next::ReadBody; },
        [&](std::string_view piece) {
          pieces.emplace_back(piece);
          return true;
        });
    ASSERT_TRUE(head.has_value()) << failure(head);
    std::string joined;
    for (const auto& p : pieces) joined += p;
    EXPECT_EQ(joined, whole) << path;
    EXPECT_GT(pieces.size(), 1u) << path;
    EXPECT_EQ(http::get(request(at(tls_, path)))->body, whole) << path;
  }

  const auto big = http::get(request(at(tls_, "/big")));
  ASSERT_TRUE(big.has_value()) << failure(big);
  ASSERT_EQ(big->body.size(), 256u * 4096);
  EXPECT_EQ(static_cast<unsigned char>(big->body[256 * 4096 - 1]), 255);
}

TEST_F(HttpTest, StopsAfterTheHeadWhenAsked) {
  // The body would stall for seconds; stopping at the head doesn't wait for it.
  bool got_piece = false;
  const auto head = http::fetch(
      request(at(tls_, "/stall-body?seconds=30")),
      [](const http::Head& h) { return h.status == 200 ? http::Next::Stop : http::Next::ReadBody; },
      [&](std::string_view) {
        got_piece = true;
        return true;
      });
  ASSERT_TRUE(head.has_value()) << failure(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-length"), "20");
  EXPECT_FALSE(got_piece);
}

TEST_F(HttpTest, ARefusedPieceEndsTheTransferThere) {
  // The body's second half comes only after 30 s, past the deadline: a call that
  // went on reading would end timed out instead.
  auto req = request(at(tls_, "/stall-body?seconds=30"));
  req.timeout = std::chrono::seconds(10);
  int pieces = 0;
  const auto head = http::fetch(
      req, [](const http::Head&) { return http::Next::ReadBody; },
      [&](std::string_view) {
        ++pieces;
        return false;
      });
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().kind, http::ErrorKind::Body);
  EXPECT_FALSE(head.error().timed_out);
  EXPECT_EQ(pieces, 1);
}

TEST_F(HttpTest, SendsTheRequestsHeadersAndTheClientsDefaults) {
  const auto plain = http::get(request(at(tls_, "/echo")));
  ASSERT_TRUE(plain.has_value()) << failure(plain);
  EXPECT_NE(plain->body.find("accept: */*\n"), std::string::npos) << plain->body;
  EXPECT_EQ(plain->body.find("user-agent"), std::string::npos) << plain->body;
  EXPECT_EQ(plain->body.find("authorization"), std::string::npos) << plain->body;

  auto req = request(at(tls_, "/echo"));
  req.headers = {{"Accept", "application/json"}, {"X-Test", "one two"}, {"X-Empty", ""}};
  req.user_agent = "halvorine-updater/1";
  const auto custom = http::get(req);
  ASSERT_TRUE(custom.has_value()) << failure(custom);
  for (const char* line : {"accept: application/json\n", "x-test: one two\n", "x-empty: \n",
                           "user-agent: halvorine-updater/1\n"}) {
    EXPECT_NE(custom->body.find(line), std::string::npos) << line << custom->body;
  }
  EXPECT_EQ(custom->body.find("*/*"), std::string::npos) << custom->body;
}

TEST_F(HttpTest, SendsUserInformationAsBasicCredentials) {
  const std::pair<std::string, std::string> cases[] = {
      {"user:p%40ss%3Aword@", "user:p@ss:word"},
      {"user@", "user:"},
      {":secret@", ":secret"},
  };
  for (const auto& [userinfo, credentials] : cases) {
    const auto response = http::get(request(at(tls_, "/echo?x=1", "https", userinfo)));
    ASSERT_TRUE(response.has_value()) << failure(response);
    EXPECT_NE(response->body.find("path: /echo?x=1\n"), std::string::npos) << response->body;
    EXPECT_NE(response->body.find("authorization: Basic " + base64::encode(credentials) + "\n"),
              std::string::npos)
        << userinfo << "\n"
        << response->body;
  }
}

TEST_F(HttpTest, FollowsUpToTenRedirects) {
  for (const char* code : {"301", "302", "303", "307", "308"}) {
    const auto response = http::get(request(at(tls_, std::string("/redirect/10?code=") + code)));
    ASSERT_TRUE(response.has_value()) << failure(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "arrived");
  }
  const auto eleven = http::get(request(at(tls_, "/redirect/11")));
  EXPECT_EQ(failure(eleven),
            "error following redirect for url (" + at(tls_, "/redirect/1?code=302") + ")");
  EXPECT_EQ(eleven.error().kind, http::ErrorKind::Redirect);
}

TEST_F(HttpTest, KeepsCredentialsOnlyWithinTheOrigin) {
  const auto same = http::get(request(at(tls_, "/redirect-to?location=/echo", "https", "u:p@")));
  ASSERT_TRUE(same.has_value()) << failure(same);
  EXPECT_NE(same->body.find("authorization: Basic"), std::string::npos) << same->body;

  auto req =
      request(at(tls_, "/redirect-to?location=" + at(plain_, "/echo", "http"), "https", "u:p@"));
  req.headers = {{"Authorization", "Bearer token"}, {"X-Kept", "yes"}};
  const auto other = http::get(req);
  ASSERT_TRUE(other.has_value()) << failure(other);
  EXPECT_EQ(other->body.find("authorization"), std::string::npos) << other->body;
  EXPECT_NE(other->body.find("x-kept: yes"), std::string::npos) << other->body;
}

TEST_F(HttpTest, RefusesRedirectsToOtherSchemes) {
  const auto response = http::get(request(at(tls_, "/redirect-to?location=ftp://127.0.0.1/x")));
  EXPECT_EQ(failure(response), "error following redirect for url (" +
                                   at(tls_, "/redirect-to?location=ftp://127.0.0.1/x") + ")");
}

TEST_F(HttpTest, KeepsToHttpsWhenAsked) {
  const std::string to_plain = at(tls_, "/redirect-to?location=" + at(plain_, "/echo", "http"));
  const struct {
    std::string url;
    bool keep_https;
    std::string error;  // empty when the call arrives
  } cases[] = {
      {to_plain, false, ""},
      {to_plain, true, "error following redirect for url (" + to_plain + ")"},
      {at(tls_, "/redirect/2"), true, ""},
      {at(plain_, "/redirect-to?location=" + at(tls_, "/echo"), "http"), true, ""},
      {at(plain_, "/redirect-to?location=/echo", "http"), true, ""},
  };
  for (const auto& c : cases) {
    auto req = request(c.url);
    req.keep_https = c.keep_https;
    const auto response = http::get(req);
    if (c.error.empty()) {
      EXPECT_TRUE(response.has_value()) << c.url << ": " << failure(response);
    } else {
      EXPECT_EQ(failure(response), c.error);
    }
  }
}

TEST_F(HttpTest, AnExceptionFromACallbackLeavesTheCall) {
  const auto head = [](const http::Head&) { return http::Next::ReadBody; };
  const auto piece = [](std::string_view) { return true; };
  const auto throw_head = [](const http::Head&) -> http::Next { throw std::bad_alloc(); };
  const auto throw_piece = [](std::string_view) -> bool { throw std::bad_alloc(); };
  const std::pair<std::function<http::Next(const http::Head&)>,
                  std::function<bool(std::string_view)>>
      cases[] = {{throw_head, piece}, {head, throw_piece}};
  for (const auto& [on_head, on_piece] : cases) {
    EXPECT_THROW(http::fetch(request(at(tls_, "/big")), on_head, on_piece), std::bad_alloc);
  }
  EXPECT_TRUE(http::fetch(request(at(tls_, "/big")), head, piece).has_value());
}

TEST_F(HttpTest, EndsTheCallAtTheDeadline) {
  const std::pair<std::string, http::ErrorKind> cases[] = {
      {"/stall-head", http::ErrorKind::Request},
      {"/stall-body", http::ErrorKind::Body},
      {"/redirect-to?location=/stall-head", http::ErrorKind::Request},
  };
  for (const auto& [path, kind] : cases) {
    auto req = request(at(tls_, path));
    req.timeout = std::chrono::milliseconds(1000);
    const auto response = http::get(req);
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_EQ(response.error().kind, kind) << path;
    EXPECT_TRUE(response.error().timed_out) << path;
  }
  auto req = request(at(tls_, "/stall-head"));
  req.timeout = std::chrono::milliseconds(1000);
  EXPECT_EQ(failure(http::get(req)),
            "error sending request for url (" + at(tls_, "/stall-head") + ")");
}

// A listening socket on 127.0.0.1 that never accepts: the system completes the TCP
// handshake for its backlog, and nothing ever answers after that.
class SilentListener {
 public:
  SilentListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~SilentListener() { close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST_F(HttpTest, EndsACallThatStallsOrTrickles) {
  // Each would end well within its 300 s deadline, most of them whole after a few
  // seconds; none brings the least a stall window asks for.
  const SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  const struct {
    std::string url;
    http::ErrorKind kind;
  } cases[] = {
      {at(silent.port(), "/x"), http::ErrorKind::Request},
      {at(tls_, "/stall-head?seconds=5"), http::ErrorKind::Request},
      {at(tls_, "/stall-body?seconds=5"), http::ErrorKind::Body},
      {at(tls_, "/trickle?bytes=10&interval=0.5"), http::ErrorKind::Body},
      {at(plain_, "/trickle?bytes=10&interval=0.5", "http"), http::ErrorKind::Body},
      {at(tls_, "/redirect-to?location=/trickle%3Fbytes%3D10"), http::ErrorKind::Body},
  };
  for (const auto& c : cases) {
    auto req = request(c.url);
    req.timeout = std::chrono::seconds(300);
    req.stall_window = std::chrono::seconds(1);
    const auto response = http::get(req);
    ASSERT_FALSE(response.has_value()) << c.url;
    EXPECT_EQ(response.error().kind, c.kind) << c.url;
    EXPECT_TRUE(response.error().timed_out) << c.url;
    const std::string text = c.kind == http::ErrorKind::Request
                                 ? "error sending request for url ("
                                 : "request or response body error for url (";
    // After a redirect the failure names the address it went to.
    EXPECT_TRUE(failure(response).starts_with(text)) << failure(response);
  }
  auto req = request(at(tls_, "/trickle?bytes=10&interval=0.5"));
  req.stall_window = std::chrono::seconds(1);
  EXPECT_EQ(failure(http::get(req)), "request or response body error for url (" +
                                         at(tls_, "/trickle?bytes=10&interval=0.5") + ")");
}

TEST_F(HttpTest, ASlowButSteadyCallOutlastsManyStallWindows) {
  // 4 KiB every 100 ms for 6 s: far more than each 2 s window asks for, and far
  // less than the whole body in any one of them.
  for (const auto& url : {at(tls_, "/steady?pieces=60&size=4096"),
                          at(tls_, "/redirect-to?location=/steady%3Fpieces%3D60%26size%3D4096")}) {
    auto req = request(url);
    req.stall_window = std::chrono::seconds(2);
    const auto response = http::get(req);
    ASSERT_TRUE(response.has_value()) << url << ": " << failure(response);
    EXPECT_EQ(response->body, std::string(60 * 4096, 's')) << url;
  }
}

TEST_F(HttpTest, VerifiesTheServer) {
  for (int port : {wrong_, untrusted_}) {
    const auto response = http::get(request(at(port, "/status/200")));
    EXPECT_EQ(failure(response), "error sending request for url (" + at(port, "/status/200") + ")");
  }
  EXPECT_TRUE(http::get(request(at(plain_, "/status/200", "http"))).has_value());
}

TEST_F(HttpTest, NamesTheFailureAndHidesPasswords) {
  // A port that nothing listens on.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(fd);
  const int closed = ntohs(addr.sin_port);

  const auto refused = http::get(request(at(closed, "/x", "http", "user:secret@")));
  EXPECT_EQ(failure(refused),
            "error sending request for url (" + at(closed, "/x", "http", "user:***@") + ")");
  EXPECT_FALSE(refused.error().timed_out);

  EXPECT_EQ(failure(http::get(request(at(tls_, "/short")))),
            "request or response body error for url (" + at(tls_, "/short") + ")");

  EXPECT_EQ(failure(http::get(request("ftp://127.0.0.1/file"))),
            "builder error for url (ftp://127.0.0.1/file)");
  auto injected = request(at(tls_, "/echo"));
  injected.headers = {{"X-Test", "a\r\nX-Injected: b"}};
  EXPECT_EQ(http::get(injected).error().kind, http::ErrorKind::Builder);
  injected.headers = {{"Bad Name", "a"}};
  EXPECT_EQ(http::get(injected).error().kind, http::ErrorKind::Builder);

  EXPECT_EQ(http::decode_error(parse("https://a:b@example.com/latest.json")).message(),
            "error decoding response body for url (https://a:***@example.com/latest.json)");
}

}  // namespace
