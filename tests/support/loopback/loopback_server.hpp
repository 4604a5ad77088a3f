// A small HTTP server on 127.0.0.1 for the companion's health check: it answers
// each request with what the test's handler says, and can leave a connection
// hanging to let a client's deadline pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvorine::testing {

struct LoopbackReply {
  /// Sent as is: status line, headers, body (possibly cut short).
  std::string bytes;
  /// Keep the connection open, sending nothing more, until the server stops.
  bool hang = false;
};

class LoopbackServer {
 public:
  using Handler = std::function<LoopbackReply(const std::string& target)>;

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:{port}".
  std::string origin() const;
  /// The head of every request received so far.
  std::vector<std::string> requests() const;

  /// A whole response with `status` and `body`.
  static LoopbackReply answer(int status, const std::string& body);

 private:
  void serve();

  Handler handler_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> hanging_;
  std::thread thread_;
};

}  // namespace halvorine::testing
