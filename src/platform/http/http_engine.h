#pragma once
// The HTTP engine behind the page's HTTP bridge: one worker thread drives
// libcurl's multi interface; requests are created, sent, read and cancelled by
// numeric handle from the caller's thread, and every answer is handed back
// through the caller's "post to main loop" function, never on the worker.
// Every handle belongs to an owner (the page load that made it): it is found
// only under that owner, the bounds count per owner, and releasing the owner
// cancels and frees everything it holds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/post_to_main.h"
#include "platform/core/result.h"

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Who holds a handle: the bridge passes the page load of the call. Handle
// numbers are never reused, whatever the owner.
using HttpOwner = std::uint64_t;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // the serialised, already admitted address
  HttpHeaders headers;
  std::optional<std::vector<std::uint8_t>> body;  // nullopt: no body at all
  // Limits the connect phase only; nullopt: no limit of our own.
  std::optional<std::uint32_t> connect_timeout_ms;
};

struct HttpResponseHead {
  int status = 0;
  std::string status_text;
  std::string url;
  HttpHeaders headers;
  std::uint64_t body = 0;  // handle for read_body / cancel_body
};

struct HttpBodyPiece {
  std::vector<std::uint8_t> data;
  bool end = false;  // end of body; data holds its last bytes, if any
};

// A response made without the network ("data" addresses).
struct HttpCannedResponse {
  int status = 200;
  std::string status_text = "OK";
  std::string url;
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
};

struct HttpEngineOptions {
  // Body bytes held per request before the transfer is paused until the
  // reader catches up; also the largest piece handed to the page.
  std::size_t body_buffer_limit = std::size_t{256} * 1024;
  // Bodies sent and not yet read to their end or cancelled, and the bytes
  // they hold together, per owner: beyond either, new requests of that owner
  // are refused, so a page that never reads cannot pile up connections and
  // memory.
  std::size_t max_open_bodies = 64;
  std::size_t max_buffered_bytes = std::size_t{8} * 1024 * 1024;
  // Kept-alive connections are closed once nothing has run for this long.
  std::uint32_t idle_close_ms = 10000;
  // Requests created and not yet sent, and the body bytes they hold, per
  // owner: beyond either, new requests of that owner are refused the same way.
  std::size_t max_unsent_requests = 64;
  std::size_t max_unsent_bytes = std::size_t{8} * 1024 * 1024;
};

// 101, 103, 204, 205 and 304 answers carry no body, whatever the server sends.
bool is_null_body_status(int status);

class HttpEngine {
 public:
  explicit HttpEngine(PostToMain post, HttpEngineOptions options = {});
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // A new request handle of `owner`; nothing goes to the network before
  // send(). The response body's handle is the same number.
  Result<std::uint64_t> create(HttpRequest request, HttpOwner owner = 0);
  Result<std::uint64_t> create_canned(HttpCannedResponse response, HttpOwner owner = 0);

  // Each callback runs exactly once, through PostToMain (unless the engine is
  // destroyed first, in which case it is dropped uncalled). A read may be asked
  // right after send(), before the head has come: it waits for the first
  // bytes and fails with the head's failure. The piece that ends the body
  // carries its last bytes. A handle of another owner is unknown.
  void send(std::uint64_t request, std::function<void(Result<HttpResponseHead>)> done, HttpOwner owner = 0);
  void read_body(std::uint64_t body, std::function<void(Result<HttpBodyPiece>)> done, HttpOwner owner = 0);

  Result<void> cancel(std::uint64_t request, HttpOwner owner = 0);
  Result<void> cancel_body(std::uint64_t body, HttpOwner owner = 0);

  // Cancels every request and body of `owner` (waiting callbacks fail with
  // "Request cancelled", transfers are aborted) and frees its place in the
  // bounds. Its handles stay unknown for good.
  void release(HttpOwner owner);

  // For tests and benchmarks: live handles, and body bytes held right now.
  std::size_t open_handles() const;
  std::size_t buffered_bytes() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
