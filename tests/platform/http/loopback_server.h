#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for engine tests: each connection runs
// the test's handler on its own thread, so a handler can stall, stream or
// hang up exactly when the test needs it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_http {

class Connection {
 public:
  explicit Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // The request head up to the blank line; the body is read with read_exact.
  std::string read_head();
  std::string read_exact(std::size_t size);
  // False once the peer has gone (or the server stops).
  bool write(std::string_view data);
  // Waits until the peer closes the connection; false on time-out.
  bool wait_closed(std::chrono::milliseconds timeout);
  bool stopping() const { return stopping_; }

 private:
  bool fill();
  int fd_;
  const std::atomic<bool>& stopping_;
  std::string pending_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;
  // backlog_only: listen with a backlog of 0 and never accept, so once the
  // queue is full further handshakes are never answered.
  explicit LoopbackServer(Handler handler, bool backlog_only = false);
  ~LoopbackServer();
  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;

 private:
  void accept_loop();
  int listener_ = -1;
  std::uint16_t port_ = 0;
  Handler handler_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<int> fds_;
};

// A complete answer with Content-Length and "Connection: close".
std::string http_answer(int status, std::string_view reason, std::string_view body,
                        std::string_view extra_headers = "");

// The test's stand-in for the main loop.
class MainQueue {
 public:
  std::function<void(std::function<void()>)> poster();
  // Runs posted tasks until done() holds; false on time-out.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace testing_http
