/*
 * Serves HTTP on loopback from one background thread. Binding to port 0 lets the kernel pick a
 * free port, read back with getsockname. serve handles one connection at a time: it reads the
 * request head, records it under the mutex that requests() also takes, and hands the request
 * target to the handler. It then writes the reply and either closes the connection or keeps it in
 * hanging_. The destructor wakes serve through the stop pipe, joins it, and only then closes the
 * kept connections and the remaining descriptors.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace halvorine::testing {

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // On any failure the port stays 0 and no thread starts, so the destructor finds nothing to join.
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no loopback server";
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  if (thread_.joinable()) {
    (void)!write(stop_pipe_[1], "x", 1);
    thread_.join();
  }
  // hanging_ is written only by the serving thread, which has ended by now.
  for (int fd : hanging_) close(fd);
  for (int fd : {listener_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::string LoopbackServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

LoopbackReply LoopbackServer::answer(int status, const std::string& body) {
  // Content-Length and Connection: close let the client tell where the body ends.
  return {"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
              body,
          false};
}

void LoopbackServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // The stop pipe is checked before accepting, so stopping wins even with a connection waiting.
    if (fds[1].revents != 0) return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string head;
    char buffer[4096];
    // Reads until the blank line ending the head; anything after it is ignored, and a closed or
    // failing connection ends reading with what arrived.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
    }
    // "GET {target} HTTP/1.1"
    const std::size_t start = head.find(' ') + 1;
    // For "GET /health HTTP/1.1" start is 4 and the target is "/health".
    const std::string target = head.substr(start, head.find(' ', start) - start);
    const LoopbackReply reply = handler_(target);
    std::size_t sent = 0;
    while (sent < reply.bytes.size()) {
      const ssize_t put =
          send(connection, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += static_cast<std::size_t>(put);
    }
    if (reply.hang) {
      hanging_.push_back(connection);
    } else {
      // Shutting the write side first sends the end of the stream before the descriptor is closed.
      shutdown(connection, SHUT_WR);
      close(connection);
    }
  }
}

}  // namespace halvorine::testing
