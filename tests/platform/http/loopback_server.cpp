#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace testing_http {

// Returns true once a received chunk has been appended. It returns false when the server stops or
// when recv reports end of stream (0) or an error. A poll time-out simply loops, so a silent peer
// waits here until data arrives or stopping_ turns true.
bool Connection::fill() {
  char chunk[4096];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (stopping_) return false;
    if (ready <= 0) continue;
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

std::string Connection::read_head() {
  std::size_t end;
  // Bytes after the blank line stay in pending_ for read_exact. If the peer closes first, an empty
  // string is returned and the partial head stays buffered.
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return {};
  }
  std::string head = pending_.substr(0, end + 4);
  pending_.erase(0, end + 4);
  return head;
}

std::string Connection::read_exact(std::size_t size) {
  while (pending_.size() < size) {
    // On close or stop it returns whatever has arrived, so the result can be shorter than size.
    if (!fill()) break;
  }
  std::string out = pending_.substr(0, size);
  pending_.erase(0, out.size());
  return out;
}

bool Connection::write(std::string_view data) {
  while (!data.empty()) {
    if (stopping_) return false;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) return false;
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    // A partial send only shortens data, and the loop sends the rest.
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool Connection::wait_closed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char chunk[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    // Data the peer still sends is read and dropped; only recv returning 0 or an error counts as
    // closed.
    if (got <= 0) return true;
  }
  return false;
}

LoopbackServer::LoopbackServer(Handler handler, bool backlog_only) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, backlog_only ? 0 : 64) != 0) {
    throw std::runtime_error("loopback server cannot listen");
  }
  // sin_port was left at 0, so bind chose a free port. getsockname reads that port back into
  // address, which the backlog loop then uses as its connect target.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (backlog_only) {
    // Fill the accept queue; later handshakes then go unanswered.
    for (int i = 0; i < 4; ++i) {
      // Non-blocking, so connect returns at once instead of waiting on a handshake that may never
      // be answered. Each socket is kept in fds_ and closed by the destructor.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fds_.push_back(fd);
    }
    // Gives the queued handshakes time to settle before the constructor returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return;
  }
  // Started last, after port_ is known.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  // Raised first, so the 50 ms poll loops in accept_loop, fill and write notice it and return;
  // shutting the listener down also wakes the acceptor's poll.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // The acceptor is joined before connections_ is walked, so no new thread can be added to the
  // vector during the loop.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& connection : connections_) connection.join();
  // Descriptors are closed only after every handler thread has finished with them.
  for (int fd : fds_) ::close(fd);
  ::close(listener_);
}

std::string LoopbackServer::url(std::string_view path) const {
  // The path is appended as it is, so it should begin with "/".
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // A failed accept is ignored, and the loop polls again.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // fds_ and connections_ are only appended here, under mutex_.
    std::lock_guard lock(mutex_);
    fds_.push_back(fd);
    connections_.emplace_back([this, fd] {
      Connection connection(fd, stopping_);
      // Once the handler returns, the socket is shut down but stays open until the destructor
      // closes it.
      handler_(connection);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

std::string http_answer(int status, std::string_view reason, std::string_view body, std::string_view extra_headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  // Every header line, extra_headers included, must end in "\r\n", because the blank line follows
  // right after. For example, http_answer(200, "OK", "hi") gives "HTTP/1.1 200
  // OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi".
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  out += extra_headers;
  out += "\r\n";
  out += body;
  return out;
}

std::function<void(std::function<void()>)> MainQueue::poster() {
  // The returned function captures this, so the queue must outlive every task poster handed out.
  return [this](std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  };
}

bool MainQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // Wake now and then: done() may also turn true on another thread.
      const auto wake = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
      // wait_until returns false when the slice ends with the queue still empty.
      if (!ready_.wait_until(lock, wake, [this] { return !tasks_.empty(); })) {
        // At the deadline the result is done() itself, so a condition that turned true in the last
        // slice still counts.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        continue;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs outside the lock, so it can post further tasks without deadlocking.
    task();
  }
  return true;
}

}  // namespace testing_http
