/*
 * Exercises HttpEngine against a loopback server running its handler on another thread. A test
 * creates a request handle, sends it to get the response head, then reads the body piece by piece
 * through the head's body handle. Every answer arrives through a callback posted to MainQueue, so
 * each helper drives the queue until its callback has run. Handles are tied to an owner, and
 * engine options bound buffered bytes, unread bodies and unsent requests. open_handles and
 * buffered_bytes let tests check that everything was freed.
 */
#include "platform/http/http_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "loopback_server.h"

namespace {

using namespace std::chrono_literals;
using platform::HttpBodyPiece;
using platform::HttpEngine;
using platform::HttpRequest;
using platform::HttpResponseHead;
using platform::Result;
using testing_http::Connection;
using testing_http::LoopbackServer;
using testing_http::MainQueue;

// Copies the bytes into a string unchanged, so bodies compare as text without any decoding.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// queue_ is declared before engine_, so it is constructed first and destroyed last; engine_'s
// constructor already takes queue_.poster(). Subclasses pass other options through the
// constructor.
class HttpEngineTest : public ::testing::Test {
 protected:
  explicit HttpEngineTest(platform::HttpEngineOptions options = {}) : engine_(queue_.poster(), options) {}

  // Creates a request with only a URL, an optional connect time limit and an owner. If the engine
  // refuses, it records a non-fatal failure and returns 0, so the test goes on.
  std::uint64_t create(std::string url, std::optional<std::uint32_t> connect_timeout = std::nullopt,
                       platform::HttpOwner owner = 0) {
    HttpRequest request;
    request.url = std::move(url);
    request.connect_timeout_ms = connect_timeout;
    auto id = engine_.create(std::move(request), owner);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : 0;
  }

  // Turns the asynchronous send into a blocking call. The callback stores its result, and
  // run_until drives the posted tasks until it has. If no answer comes in the queue's default
  // wait, the test fails and a "no answer" failure is returned instead.
  Result<HttpResponseHead> send(std::uint64_t request, platform::HttpOwner owner = 0) {
    std::optional<Result<HttpResponseHead>> head;
    engine_.send(
        request, [&](Result<HttpResponseHead> result) { head.emplace(std::move(result)); }, owner);
    EXPECT_TRUE(queue_.run_until([&] { return head.has_value(); }));
    return head ? std::move(*head) : Result<HttpResponseHead>(platform::fail("no answer"));
  }

  // Same pattern for one body read: each call yields at most one piece.
  Result<HttpBodyPiece> read(std::uint64_t body, platform::HttpOwner owner = 0) {
    std::optional<Result<HttpBodyPiece>> piece;
    engine_.read_body(
        body, [&](Result<HttpBodyPiece> result) { piece.emplace(std::move(result)); }, owner);
    EXPECT_TRUE(queue_.run_until([&] { return piece.has_value(); }));
    return piece ? std::move(*piece) : Result<HttpBodyPiece>(platform::fail("no answer"));
  }

  // The whole body, or the first failure.
  Result<std::string> read_all(std::uint64_t body, platform::HttpOwner owner = 0) {
    std::string out;
    for (;;) {
      auto piece = read(body, owner);
      // The first failing read ends the loop, and its text is passed on unchanged.
      if (!piece.ok()) return platform::fail(piece.error());
      // Only the end may come without data; it carries the last bytes.
      if (!piece->end) {
        EXPECT_FALSE(piece->data.empty());
      }
      out += as_text(piece->data);
      if (piece->end) return out;
    }
  }

  // Waits up to 3 s, since closing connections and freeing handles may finish in later queue
  // tasks.
  bool all_freed() {
    return queue_.run_until([&] { return engine_.open_handles() == 0; }, 3s);
  }

  MainQueue queue_;
  HttpEngine engine_;
};

// The request must go out exactly as given: method, escaped path and query untouched, a header
// with an empty value, and Content-Length taken from the body size. The answer's status, status
// text, extra headers and body must all come back.
TEST_F(HttpEngineTest, SendsTheRequestAsGivenAndReadsTheAnswer) {
  std::string seen_head, seen_body;
  LoopbackServer server([&](Connection& c) {
    seen_head = c.read_head();
    // Reads exactly the 9 body bytes, so the handler answers only after the whole body has
    // arrived.
    seen_body = c.read_exact(9);
    c.write(
        testing_http::http_answer(201, "Created", "{\"ok\":1}", "X-Answer: yes\r\nContent-Type: application/json\r\n"));
  });
  HttpRequest request;
  request.method = "PUT";
  request.url = server.url("/chat/history/a%20b?x=1");
  request.headers = {{"Content-Type", "application/json"}, {"X-Empty", ""}};
  // Nine bytes, two of them above 0x7F, to show the body is sent as raw bytes.
  request.body = std::vector<std::uint8_t>{'{', '"', 'a', '"', ':', '"', 0xC3, 0xA4, '"'};
  auto id = engine_.create(request);
  ASSERT_TRUE(id.ok()) << id.error();

  auto head = send(*id);
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, 201);
  EXPECT_EQ(head->status_text, "Created");
  // The head reports the request's URL unchanged.
  EXPECT_EQ(head->url, request.url);
  EXPECT_NE(
      std::find(head->headers.begin(), head->headers.end(), std::pair<std::string, std::string>{"X-Answer", "yes"}),
      head->headers.end());
  auto body = read_all(head->body);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, "{\"ok\":1}");

  EXPECT_TRUE(seen_head.starts_with("PUT /chat/history/a%20b?x=1 HTTP/1.1\r\n")) << seen_head;
  EXPECT_NE(seen_head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << seen_head;
  EXPECT_NE(seen_head.find("\r\nX-Empty:"), std::string::npos) << seen_head;
  EXPECT_NE(seen_head.find("\r\nContent-Length: 9\r\n"), std::string::npos) << seen_head;
  // Without an Expect header, the body follows the head at once and the server need not answer an
  // interim status first.
  EXPECT_EQ(seen_head.find("Expect:"), std::string::npos) << seen_head;
  EXPECT_EQ(seen_body, as_text(*request.body));
  EXPECT_TRUE(all_freed());
}

// A request that changes something is sent once: when the service hangs up
// without answering, the failure is reported, never the request sent again.
TEST_F(HttpEngineTest, ARequestThatChangesSomethingIsNeverSentTwice) {
  // Atomic, because the handler runs on the server thread while the test thread reads it.
  std::atomic<int> posts = 0;
  LoopbackServer server([&](Connection& c) {
    for (;;) {
      const auto head = c.read_head();
      // GETs are answered on the same connection, which stays open for the next request.
      if (head.starts_with("GET ")) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        continue;
      }
      if (head.starts_with("POST ")) ++posts;
      return;  // hangs up without an answer
    }
  });
  // The GET goes first so that its answer leaves a kept-alive connection for the POST. A count of
  // 1 afterwards shows that the engine did not resend the POST on a new connection after the
  // hang-up.
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    HttpRequest request;
    request.method = method;
    request.url = server.url("/release/update");
    auto id = engine_.create(std::move(request));
    ASSERT_TRUE(id.ok()) << id.error();
    auto head = send(*id);
    if (std::string_view(method) == "GET") {
      ASSERT_TRUE(head.ok()) << head.error();
      ASSERT_TRUE(read_all(head->body).ok());
    } else {
      // The hang-up surfaces as a failed head, not as a second attempt.
      EXPECT_FALSE(head.ok());
    }
  }
  EXPECT_EQ(posts.load(), 1);
  EXPECT_TRUE(all_freed());
}

// Each request reaches the service once. Only a GET or HEAD whose kept-alive
// connection was found closed before anything came back goes out once more,
// on a fresh connection: with a service that hangs up on every request, and
// several kept-alive connections to try, nothing is sent a third time.
TEST_F(HttpEngineTest, ARequestIsTriedAgainAtMostOnceOnAFreshConnection) {
  // Number of connections the engine is made to open and keep alive.
  constexpr int kKept = 4;
  std::atomic<int> answering{0}, requests{0};
  // While true, every request is read, counted and answered only by closing the connection.
  std::atomic<bool> hang_up{true};
  LoopbackServer server([&](Connection& c) {
    for (;;) {
      if (c.read_head().empty()) return;
      ++requests;
      if (hang_up) return;  // closes the connection unanswered
      // The first answers wait until the engine has opened kKept connections,
      // which it then keeps alive.
      ++answering;
      // Bounded to 10 s, so an engine that never opens kKept connections cannot stall the server
      // thread indefinitely.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (answering < kKept && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }
  });
  // Resets the counter, makes one try with the given method, expects it to fail, and returns how
  // many requests the server saw.
  const auto tries = [&](const char* method) {
    requests = 0;
    HttpRequest request;
    request.method = method;
    request.url = server.url("/status");
    auto id = engine_.create(std::move(request));
    EXPECT_TRUE(id.ok());
    EXPECT_FALSE(send(*id).ok());
    return requests.load();
  };
  // No connection kept yet: one try.
  EXPECT_EQ(tries("GET"), 1);

  hang_up = false;
  std::vector<std::optional<Result<HttpResponseHead>>> heads(kKept);
  for (auto& head : heads) {
    // Sent without waiting for each head, so all four requests are in flight together.
    engine_.send(create(server.url("/status")), [&head](Result<HttpResponseHead> result) { head.emplace(result); });
  }
  ASSERT_TRUE(queue_.run_until(
      [&] { return std::all_of(heads.begin(), heads.end(), [](const auto& head) { return head.has_value(); }); }));
  for (auto& head : heads) {
    ASSERT_TRUE(head->ok()) << head->error();
    // Reading each body to its end lets the engine keep those four connections for reuse.
    ASSERT_EQ(*read_all((*head)->body), "ok");
  }
  // From here on, each kept connection is closed by the server as soon as a request arrives on it.
  hang_up = true;

  const struct {
    const char* method;
    int requests;
  } cases[] = {{"GET", 2}, {"HEAD", 2}, {"POST", 1}, {"DELETE", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(tries(c.method), c.requests);
  }
  EXPECT_TRUE(all_freed());
}

// When no Content-Type is given, the body goes out without one.
TEST_F(HttpEngineTest, BodyWithoutContentTypeGetsNoneAdded) {
  std::string seen_head;
  LoopbackServer server([&](Connection& c) {
    seen_head = c.read_head();
    // The 3-byte body is drained before answering, so the answer never arrives while the engine is
    // still sending.
    c.read_exact(3);
    c.write(testing_http::http_answer(200, "OK", ""));
  });
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/raw");
  request.body = std::vector<std::uint8_t>{1, 2, 3};
  auto id = engine_.create(request);
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(send(*id).ok());
  EXPECT_EQ(seen_head.find("Content-Type"), std::string::npos) << seen_head;
}

TEST_F(HttpEngineTest, ConnectTimeOutLimitsAHandshakeThatIsNeverAnswered) {
  // Per its construction flag, this listener only holds a backlog. The test relies on the
  // handshake never being completed, so only the 300 ms connect limit can end the wait.
  LoopbackServer full_backlog(nullptr, /*backlog_only=*/true);
  const auto started = std::chrono::steady_clock::now();
  auto head = send(create(full_backlog.url("/status"), 300));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(head.ok());
  // The error ends with the limit in milliseconds, and the next line checks that it also names the
  // URL.
  EXPECT_TRUE(head.error().ends_with("): connect timed out after 300 ms")) << head.error();
  EXPECT_NE(head.error().find(full_backlog.url("/status")), std::string::npos) << head.error();
  // The lower bound of 290 ms leaves a little timer slack. The upper bound of 2 s shows the 300 ms
  // limit ended the wait, not a longer one.
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(all_freed());
}

// The 200 ms connect limit is far below the 700 ms wait for the head and the 400 ms gap inside the
// body. Both still arrive, so the limit no longer applies once connected.
TEST_F(HttpEngineTest, NoTimeLimitOnceConnected) {
  LoopbackServer server([](Connection& c) {
    c.read_head();
    std::this_thread::sleep_for(700ms);
    // Content-Length promises 4 bytes but only 2 are written here; the last 2 follow 400 ms later.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsl");
    std::this_thread::sleep_for(400ms);
    c.write("ow");
  });
  auto head = send(create(server.url("/slow"), 200));
  ASSERT_TRUE(head.ok()) << head.error();
  auto body = read_all(head->body);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, "slow");
}

TEST_F(HttpEngineTest, ConnectionRefusedIsAFailureNamingTheAddress) {
  std::string url;
  {
    // The server is destroyed at the end of this block, so its port is closed and the connect is
    // expected to be refused.
    LoopbackServer closed([](Connection&) {});
    url = closed.url("/gone");
  }
  auto head = send(create(url, 1000));
  ASSERT_FALSE(head.ok());
  EXPECT_NE(head.error().find(url), std::string::npos) << head.error();
  EXPECT_TRUE(all_freed());
}

TEST_F(HttpEngineTest, CancelBeforeTheHeadFailsTheWaitAndClosesTheConnection) {
  std::atomic<bool> got_request{false}, closed{false};
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    got_request = true;
    // Records whether the engine closed the connection within 5 s, rather than leaving it open or
    // keeping it for reuse.
    closed = c.wait_closed(5s);
  });
  const auto id = create(server.url("/never"));
  std::optional<Result<HttpResponseHead>> head;
  engine_.send(id, [&](Result<HttpResponseHead> result) { head.emplace(std::move(result)); });
  // The cancel is made only once the server holds the request, so it hits a request waiting for
  // its head, not one still connecting.
  ASSERT_TRUE(queue_.run_until([&] { return got_request.load(); }));
  ASSERT_TRUE(engine_.cancel(id).ok());
  ASSERT_TRUE(queue_.run_until([&] { return head.has_value(); }));
  ASSERT_FALSE(head->ok());
  EXPECT_EQ(head->error(), "Request cancelled");
  EXPECT_TRUE(all_freed());
  EXPECT_TRUE(queue_.run_until([&] { return closed.load(); }));
  // A cancelled handle is gone, so a second cancel fails.
  EXPECT_FALSE(engine_.cancel(id).ok());
}

TEST_F(HttpEngineTest, CancelBeforeSendingFreesTheRequest) {
  // The address is never contacted: the request is cancelled before any send.
  const auto id = create("http://127.0.0.1:9/");
  ASSERT_TRUE(engine_.cancel(id).ok());
  EXPECT_EQ(engine_.open_handles(), 0u);
  // Sending a cancelled handle fails like sending an unknown one.
  EXPECT_FALSE(send(id).ok());
}

TEST_F(HttpEngineTest, CancelWhileReadingFailsThePendingReadAndClosesTheConnection) {
  std::atomic<bool> peer_gone{false};
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    // A chunked answer with a single 5-byte chunk and no final chunk, so the body stays open.
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
    peer_gone = c.wait_closed(5s);
  });
  auto head = send(create(server.url("/stream")));
  ASSERT_TRUE(head.ok()) << head.error();
  auto first = read(head->body);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(as_text(first->data), "first");

  std::optional<Result<HttpBodyPiece>> pending;
  // read_body and cancel_body are called back to back, so the read is still pending when the body
  // is cancelled.
  engine_.read_body(head->body, [&](Result<HttpBodyPiece> result) { pending.emplace(std::move(result)); });
  ASSERT_TRUE(engine_.cancel_body(head->body).ok());
  ASSERT_TRUE(queue_.run_until([&] { return pending.has_value(); }));
  ASSERT_FALSE(pending->ok());
  EXPECT_EQ(pending->error(), "Request cancelled");
  EXPECT_TRUE(all_freed());
  EXPECT_TRUE(queue_.run_until([&] { return peer_gone.load(); }));
  // After the cancel, the body handle is gone.
  EXPECT_FALSE(read(head->body).ok());
}

// Each piece is handed on as it arrives; a character split between two
// pieces reaches the reader byte-exact.
TEST_F(HttpEngineTest, PiecesArriveBeforeTheBodyEnds) {
  std::atomic<bool> release{false};
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    // Sends 4 of the 7 promised bytes. The first read must return them without waiting for the
    // rest.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nab\xE2\x82");
    while (!release && !c.stopping()) std::this_thread::sleep_for(5ms);
    c.write(
        "\xAC"
        "cd");
  });
  auto head = send(create(server.url("/split")));
  ASSERT_TRUE(head.ok()) << head.error();
  auto first = read(head->body);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(as_text(first->data), "ab\xE2\x82");
  release = true;
  auto rest = read_all(head->body);
  ASSERT_TRUE(rest.ok()) << rest.error();
  EXPECT_EQ(as_text(first->data) + *rest,
            "ab\xE2\x82\xAC"
            "cd");
  EXPECT_TRUE(all_freed());
}

// Content-Length promises 100 bytes, but only 11 are sent before the handler returns. read_all
// must fail rather than hand back a short body.
TEST_F(HttpEngineTest, BodyCutShortIsAReadFailure) {
  LoopbackServer server([](Connection& c) {
    c.read_head();
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
  });
  auto head = send(create(server.url("/short")));
  ASSERT_TRUE(head.ok()) << head.error();
  auto body = read_all(head->body);
  EXPECT_FALSE(body.ok());
  EXPECT_TRUE(all_freed());
}

// Runs the same test once for each status in the instantiation below.
class NullBodyStatusTest : public HttpEngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(NullBodyStatusTest, HasNoBodyWhateverTheServerSends) {
  const int status = GetParam();
  LoopbackServer server([status](Connection& c) {
    c.read_head();
    // A 205 with content, and a 101 followed by bytes of "another protocol".
    const std::string body = status == 205 || status == 101 ? "stray" : "";
    c.write("HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body);
  });
  auto head = send(create(server.url("/nobody")));
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, status);
  // A single read yields the end with no data.
  auto piece = read(head->body);
  ASSERT_TRUE(piece.ok()) << piece.error();
  EXPECT_TRUE(piece->end);
  EXPECT_TRUE(piece->data.empty());
  EXPECT_TRUE(all_freed());
}

INSTANTIATE_TEST_SUITE_P(Statuses, NullBodyStatusTest, ::testing::Values(101, 204, 205, 304));

TEST_F(HttpEngineTest, InterimHeadsAreSkipped) {
  LoopbackServer server([](Connection& c) {
    c.read_head();
    // An interim 103 head comes first. The send callback must get only the final 200, with the
    // body that follows it.
    c.write("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n");
    c.write(testing_http::http_answer(200, "OK", "final"));
  });
  auto head = send(create(server.url("/hints")));
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(*read_all(head->body), "final");
}

TEST_F(HttpEngineTest, RedirectsAreNotFollowed) {
  int requests = 0;
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    ++requests;
    // The Location header points elsewhere. The head must show the 302 and the original URL, and
    // the server must see only one request.
    c.write(testing_http::http_answer(302, "Found", "", "Location: http://127.0.0.1:9/elsewhere\r\n"));
  });
  auto head = send(create(server.url("/moved")));
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, 302);
  EXPECT_EQ(head->url, server.url("/moved"));
  // The unread body is cancelled so its handle is freed.
  EXPECT_TRUE(engine_.cancel_body(head->body).ok());
  EXPECT_EQ(requests, 1);
}

class BoundedBufferTest : public HttpEngineTest {
 protected:
  // Passed as the first field of HttpEngineOptions, the buffer limit.
  static constexpr std::size_t kLimit = 64 * 1024;
  BoundedBufferTest() : HttpEngineTest(platform::HttpEngineOptions{kLimit}) {}
};

// A fast server and a slow reader: the engine holds at most about one
// buffer's worth, and every byte still arrives in order.
TEST_F(BoundedBufferTest, LargeBodyKeepsMemoryBounded) {
  // 32 MiB, which is 512 times the 64 KiB limit, so the engine must stop and resume reading many
  // times.
  constexpr std::size_t kTotal = 32 * 1024 * 1024;
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n");
    std::string block(64 * 1024, '\0');
    for (std::size_t sent = 0; sent < kTotal && !c.stopping(); sent += block.size()) {
      // Each byte is its absolute offset mod 251. The block size is not a multiple of 251, so each
      // block starts at a new phase; block 1 starts at 65536 mod 251 = 25. A lost, repeated or
      // reordered block therefore breaks the pattern.
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((sent + i) % 251);
      // A failed write ends the handler early.
      if (!c.write(block)) return;
    }
  });
  auto head = send(create(server.url("/large")));
  ASSERT_TRUE(head.ok()) << head.error();

  std::size_t received = 0, peak = 0;
  bool intact = true;
  for (int round = 0;; ++round) {
    // Every 64th read sleeps 30 ms, so the server can fill whatever the engine is willing to
    // buffer.
    if (round % 64 == 0) std::this_thread::sleep_for(30ms);  // let the server run ahead
    // Sampled just before each read, when the buffer is fullest.
    peak = std::max(peak, engine_.buffered_bytes());
    auto piece = read(head->body);
    ASSERT_TRUE(piece.ok()) << piece.error();
    for (std::size_t i = 0; i < piece->data.size() && intact; ++i) {
      // Checks each byte against its absolute position; once a mismatch is seen, later bytes are
      // not checked.
      intact = piece->data[i] == static_cast<std::uint8_t>((received + i) % 251);
    }
    received += piece->data.size();
    if (piece->end) break;
  }
  EXPECT_EQ(received, kTotal);
  EXPECT_TRUE(intact);
  // The bound is the limit plus one 64 KiB block of slack.
  EXPECT_LE(peak, kLimit + 64 * 1024);
  // A non-zero peak shows that buffering took place, so the bound above was really exercised.
  EXPECT_GT(peak, 0u);
  EXPECT_TRUE(all_freed());
}

TEST_F(HttpEngineTest, HandlesThatAreUnknownOrUsedUpFailClearly) {
  LoopbackServer server([](Connection& c) {
    c.read_head();
    c.write(testing_http::http_answer(200, "OK", "x"));
  });
  const auto id = create(server.url("/once"));
  auto head = send(id);
  ASSERT_TRUE(head.ok()) << head.error();
  ASSERT_TRUE(read_all(head->body).ok());

  struct Case {
    const char* what;
    std::string error;
    std::string expected;
  };
  // Each text names the kind of handle (request or response body) and its number. Unknown and
  // used-up handles share one text.
  const Case cases[] = {
      {"send unknown", send(4242).error(), "request 4242 is unknown or already used up"},
      {"send used up", send(id).error(), "request " + std::to_string(id) + " is unknown or already used up"},
      {"read unknown", read(4242).error(), "response body 4242 is unknown or already used up"},
      {"read after end", read(head->body).error(),
       "response body " + std::to_string(head->body) + " is unknown or already used up"},
      {"cancel unknown", engine_.cancel(4242).error(), "request 4242 is unknown or already used up"},
      {"cancel body unknown", engine_.cancel_body(4242).error(), "response body 4242 is unknown or already used up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error, c.expected);
  }
}

TEST_F(HttpEngineTest, SecondSendAndSecondPendingReadAreRefused) {
  std::atomic<bool> release{false};
  LoopbackServer server([&](Connection& c) {
    c.read_head();
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n");
    while (!release && !c.stopping()) std::this_thread::sleep_for(5ms);
    c.write("z");
  });
  const auto id = create(server.url("/twice"));
  std::optional<Result<HttpResponseHead>> head;
  engine_.send(id, [&](Result<HttpResponseHead> result) { head.emplace(std::move(result)); });
  // The second send is made before the first head has come. It is refused with its own text, not
  // the unknown-handle one.
  auto again = send(id);
  EXPECT_EQ(again.error(), "request " + std::to_string(id) + " was already sent");
  ASSERT_TRUE(queue_.run_until([&] { return head.has_value(); }));
  ASSERT_TRUE(head->ok());

  std::optional<Result<HttpBodyPiece>> first;
  engine_.read_body((*head)->body, [&](Result<HttpBodyPiece> result) { first.emplace(std::move(result)); });
  // A second read while the first is still pending fails. The first read is still answered once
  // release lets the byte through.
  auto second = read((*head)->body);
  EXPECT_FALSE(second.ok());
  release = true;
  ASSERT_TRUE(queue_.run_until([&] { return first.has_value(); }));
  ASSERT_TRUE(first->ok());
  EXPECT_EQ(as_text((*first)->data), "z");
}

// Which requests are refused, and with which text: http_headers_test.cpp.
TEST_F(HttpEngineTest, ARefusedRequestGetsNoHandle) {
  HttpRequest request;
  request.url = "http://127.0.0.1:9/";
  // The value carries CR LF, so create refuses it and allocates nothing; open_handles stays 0.
  request.headers = {{"X-Test", "a\r\nInjected: 1"}};
  auto id = engine_.create(request);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(), "invalid HTTP header value for X-Test");
  EXPECT_EQ(engine_.open_handles(), 0u);
}

TEST_F(HttpEngineTest, CannedAnswerIsReadLikeANetworkOne) {
  // Fields in order: status, status text, URL, headers, body. The handle is sent and read like a
  // network one, though no connection is made.
  const auto id = *engine_.create_canned({200, "OK", "data:,hi", {{"content-type", "text/plain"}}, {'h', 'i'}});
  auto head = send(id);
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->url, "data:,hi");
  EXPECT_EQ(*read_all(head->body), "hi");
  // Checked directly, without all_freed: the canned handle is already freed when read_all returns.
  EXPECT_EQ(engine_.open_handles(), 0u);
}

// The page asks for the body together with the send: the read waits for the
// head and the whole small body comes in one piece that also ends it.
TEST_F(HttpEngineTest, ReadAskedWithTheSendGetsTheWholeSmallBodyAndItsEnd) {
  LoopbackServer server([](Connection& c) {
    c.read_head();
    c.write(testing_http::http_answer(200, "OK", R"({"status":"ok"})"));
  });
  const auto id = create(server.url("/small"));
  std::optional<Result<HttpResponseHead>> head;
  std::optional<Result<HttpBodyPiece>> piece;
  engine_.send(id, [&](Result<HttpResponseHead> result) { head.emplace(std::move(result)); });
  // The body is asked for with the request handle itself, before any head has come. The head's
  // body handle then turns out to be that same number.
  engine_.read_body(id, [&](Result<HttpBodyPiece> result) { piece.emplace(std::move(result)); });
  ASSERT_TRUE(queue_.run_until([&] { return head.has_value() && piece.has_value(); }));
  ASSERT_TRUE(head->ok()) << head->error();
  EXPECT_EQ((*head)->body, id);
  ASSERT_TRUE(piece->ok()) << piece->error();
  // The small body comes in one piece that also ends it.
  EXPECT_TRUE((*piece)->end);
  EXPECT_EQ(as_text((*piece)->data), R"({"status":"ok"})");
  EXPECT_TRUE(all_freed());
}

// A read waiting for a head that never comes fails as the send does, or as
// cancelled; a read of a request not yet sent knows no body.
TEST_F(HttpEngineTest, ReadAskedWithTheSendFailsWithTheHead) {
  // The URL of a server that is already gone, so connecting to it is expected to be refused.
  const std::string refused_url = [] {
    LoopbackServer gone([](Connection&) {});
    return gone.url("/gone");
  }();
  const auto unsent = create(refused_url, 1000);
  // Before it is sent, a request number is not yet a body handle.
  EXPECT_EQ(read(unsent).error(), "response body " + std::to_string(unsent) + " is unknown or already used up");
  // Cancelled so the unsent request does not stay counted.
  ASSERT_TRUE(engine_.cancel(unsent).ok());

  // Two ways for the head to fail: the server hangs up unanswered, or the test cancels while the
  // head is awaited.
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "hung up");
    std::atomic<bool> asked{false};
    std::atomic<bool> read_asked{false};
    // The head fails only once the read has been asked: a refused connection
    // can fail it before the second call is made.
    LoopbackServer hanging([&](Connection& c) {
      c.read_head();
      asked = true;
      if (cancel) {
        c.wait_closed(5s);
        return;
      }
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (!read_asked && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    });
    const auto id = create(hanging.url("/hang"), 1000);
    std::optional<Result<HttpResponseHead>> head;
    std::optional<Result<HttpBodyPiece>> piece;
    engine_.send(id, [&](Result<HttpResponseHead> result) { head.emplace(std::move(result)); });
    engine_.read_body(id, [&](Result<HttpBodyPiece> result) { piece.emplace(std::move(result)); });
    // Set only after both calls were made, so the hang-up cannot come before read_body.
    read_asked = true;
    if (cancel) {
      ASSERT_TRUE(queue_.run_until([&] { return asked.load(); }));
      ASSERT_TRUE(engine_.cancel(id).ok());
    }
    ASSERT_TRUE(queue_.run_until([&] { return head.has_value() && piece.has_value(); }));
    ASSERT_FALSE(head->ok());
    ASSERT_FALSE(piece->ok());
    // The waiting read fails with the very text of the head's failure.
    EXPECT_EQ(piece->error(), head->error());
    if (cancel) {
      EXPECT_EQ(piece->error(), "Request cancelled");
    }
    EXPECT_TRUE(all_freed());
  }
}

class HeldBodiesTest : public HttpEngineTest {
 protected:
  // A buffer limit of 1024, a cap of four unread bodies, and a byte bound that two 1000-byte
  // bodies exceed.
  HeldBodiesTest() : HttpEngineTest(platform::HttpEngineOptions{1024, 4, 1500, 300}) {}
};

// Bodies nobody reads are capped by count and by bytes: a new request is
// refused with a clear text until one is read or cancelled.
TEST_F(HeldBodiesTest, UnreadBodiesAreCappedByCountAndBytes) {
  const std::string big(1000, 'x');
  LoopbackServer server([&](Connection& c) {
    const std::string head = c.read_head();
    // Requests for /big get a 1000-byte body; all others get "small".
    c.write(testing_http::http_answer(200, "OK", head.starts_with("GET /big ") ? big : "small"));
  });
  std::vector<std::uint64_t> held;
  // Four sent and none read, which reaches the count cap.
  for (int i = 0; i < 4; ++i) {
    held.push_back(create(server.url("/small")));
    ASSERT_TRUE(send(held.back()).ok());
  }
  auto refused = [&] {
    platform::HttpRequest request;
    request.url = server.url("/small");
    auto id = engine_.create(request);
    EXPECT_FALSE(id.ok());
    return id.ok() ? std::string() : id.error();
  };
  EXPECT_EQ(refused(),
            "too many HTTP response bodies are still unread (4); read or cancel them before sending more requests");
  // A created request cannot slip past the cap when it is sent.
  ASSERT_TRUE(read_all(held[0]).ok());
  // waiting is created while a place is free, then another request takes that place by being sent
  // first. Sending waiting must then fail, because the cap is checked again at send.
  const auto waiting = create(server.url("/small"));
  ASSERT_TRUE(send(create(server.url("/small"))).ok());
  EXPECT_FALSE(send(waiting).ok());

  ASSERT_TRUE(engine_.cancel_body(held[1]).ok());
  ASSERT_TRUE(engine_.cancel_body(held[2]).ok());
  ASSERT_TRUE(engine_.cancel_body(held[3]).ok());
  ASSERT_TRUE(engine_.cancel(waiting).ok());
  // Two 1000-byte bodies hold 2000 bytes, which exceeds the byte bound while only two of four
  // places are used.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(send(create(server.url("/big"))).ok());
  // Bodies arrive asynchronously, so the test waits until both are buffered before checking the
  // refusal.
  ASSERT_TRUE(queue_.run_until([&] { return engine_.buffered_bytes() >= 2000; }, 2s)) << engine_.buffered_bytes();
  const std::string bytes_text = refused();
  EXPECT_TRUE(bytes_text.starts_with("unread HTTP response bodies hold too many bytes (")) << bytes_text;
}

// Requests created and never sent hold their bodies: they are capped by
// count and bytes like the unread bodies, with a clear refusal, until one is
// sent or cancelled.
TEST(HttpEngineUnsent, RequestsCreatedAndNotSentAreCappedByCountAndBytes) {
  MainQueue queue;
  platform::HttpEngineOptions options;
  options.max_unsent_requests = 3;
  options.max_unsent_bytes = 2000;
  HttpEngine engine(queue.poster(), options);
  const auto post = [&](std::size_t size) {
    HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:9/never";
    request.body = std::vector<std::uint8_t>(size, 'x');
    return engine.create(std::move(request));
  };
  std::vector<std::uint64_t> held;
  // Three 10-byte requests reach the count cap, so a fourth is refused.
  for (int i = 0; i < 3; ++i) held.push_back(*post(10));
  auto refused = post(10);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "too many HTTP requests were created and not sent (3); send or cancel them before creating more");
  // A canned answer counts against the same cap and gets the same text.
  auto canned = engine.create_canned({200, "OK", "data:,x", {}, {'x'}});
  ASSERT_FALSE(canned.ok());
  EXPECT_EQ(canned.error(), refused.error());

  for (auto id : held) ASSERT_TRUE(engine.cancel(id).ok());
  // Traced: the 1500-byte request is created with 0 held, and the 600-byte one with 1500 held. The
  // next 10-byte request finds 2100 held, over 2000, and is refused. The bound is checked on what
  // is already held, not counting the new body.
  held = {*post(1500), *post(600)};
  auto too_big = post(10);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(),
            "HTTP requests created and not sent hold too many bytes (2100); send or cancel them before creating more");

  // Sending one frees its place.
  std::optional<Result<HttpResponseHead>> head;
  // Whatever the send's outcome, once it has answered held[0] no longer counts. That leaves 600
  // bytes and one request, so a new post fits.
  engine.send(held[0], [&](Result<HttpResponseHead> result) { head.emplace(std::move(result)); });
  ASSERT_TRUE(queue.run_until([&] { return head.has_value(); }));
  EXPECT_TRUE(post(10).ok());
}

// Each handle belongs to its owner (the page load that made it): another
// owner cannot send, read or cancel it, a number is never given twice, and
// the bounds count per owner, so one page that holds many bodies leaves the
// next its full share.
TEST_F(HeldBodiesTest, HandlesAndBoundsBelongToTheirOwner) {
  LoopbackServer server([](Connection& c) {
    c.read_head();
    c.write(testing_http::http_answer(200, "OK", "ok"));
  });
  constexpr platform::HttpOwner kOld = 1, kNew = 2;
  // unsent is created first, so fresh, made later by another owner, must get a larger number:
  // numbers are not reused across owners.
  const std::uint64_t unsent = create(server.url("/unsent"), std::nullopt, kOld);
  std::vector<std::uint64_t> old_bodies;
  for (int i = 0; i < 4; ++i) {
    old_bodies.push_back(create(server.url("/held"), std::nullopt, kOld));
    ASSERT_TRUE(send(old_bodies.back(), kOld).ok());
  }
  HttpRequest request;
  request.url = server.url("/refused");
  // Four unread bodies put the old owner at its cap.
  EXPECT_FALSE(engine_.create(request, kOld).ok());  // the old page is at its bound

  const std::uint64_t fresh = create(server.url("/fresh"), std::nullopt, kNew);
  EXPECT_GT(fresh, unsent);
  const std::string unknown_request = "request " + std::to_string(unsent) + " is unknown or already used up";
  const std::string unknown_body = "response body " + std::to_string(old_bodies[0]) + " is unknown or already used up";
  // Another owner's handle is reported with the same text as a number never given.
  EXPECT_EQ(send(unsent, kNew).error(), unknown_request);
  EXPECT_EQ(engine_.cancel(unsent, kNew).error(), unknown_request);
  EXPECT_EQ(read(old_bodies[0], kNew).error(), unknown_body);
  EXPECT_EQ(engine_.cancel_body(old_bodies[0], kNew).error(), unknown_body);

  // The new page has all four places, though the old one holds its four.
  for (int i = 0; i < 4; ++i) {
    const auto id = i == 0 ? fresh : create(server.url("/fresh"), std::nullopt, kNew);
    ASSERT_TRUE(send(id, kNew).ok()) << i;
    ASSERT_EQ(*read_all(id, kNew), "ok");
  }
  // The old page's handles are still its own.
  EXPECT_EQ(*read_all(old_bodies[0], kOld), "ok");
  EXPECT_TRUE(engine_.cancel(unsent, kOld).ok());
}

// Releasing an owner cancels everything it holds, whatever state each
// request is in: a stream with a read waiting, a request waiting for its
// head, a request never sent. The connections close, waiting callbacks fail,
// nothing of it stays counted, and its numbers stay unknown; other owners
// go on undisturbed.
TEST_F(HttpEngineTest, ReleasingAnOwnerCancelsAndFreesEverythingItHolds) {
  std::atomic<int> closed{0};
  LoopbackServer server([&](Connection& c) {
    const std::string head = c.read_head();
    if (head.starts_with("GET /stream ")) {
      c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhallo\r\n");
    }
    // Counts connections the engine closes. The stream and the silent request of kPage should
    // account for two; the unsent request never connects.
    if (c.wait_closed(5s)) ++closed;
  });
  constexpr platform::HttpOwner kPage = 7, kOther = 8;
  const auto stream = create(server.url("/stream"), std::nullopt, kPage);
  ASSERT_TRUE(send(stream, kPage).ok());
  // Waits until the stream's 5-byte chunk is buffered. After it is read, buffered_bytes then
  // counts only the other owner's chunk.
  ASSERT_TRUE(queue_.run_until([&] { return engine_.buffered_bytes() == 5; }));
  std::optional<Result<HttpBodyPiece>> waiting_read;
  ASSERT_EQ(as_text(read(stream, kPage)->data), "hallo");
  // No further chunk comes, so this read stays pending until the release.
  engine_.read_body(
      stream, [&](Result<HttpBodyPiece> piece) { waiting_read.emplace(std::move(piece)); }, kPage);
  std::optional<Result<HttpResponseHead>> waiting_head;
  // The server never answers /silent, so this head stays pending.
  engine_.send(
      create(server.url("/silent"), std::nullopt, kPage),
      [&](Result<HttpResponseHead> head) { waiting_head.emplace(std::move(head)); }, kPage);
  const auto unsent = create(server.url("/unsent"), std::nullopt, kPage);
  const auto other = create(server.url("/stream"), std::nullopt, kOther);
  ASSERT_TRUE(send(other, kOther).ok());
  // Only the other owner's chunk is buffered now, since the stream's chunk was read.
  ASSERT_TRUE(queue_.run_until([&] { return engine_.buffered_bytes() == 5; }));

  engine_.release(kPage);
  ASSERT_TRUE(queue_.run_until([&] { return waiting_read.has_value() && waiting_head.has_value(); }));
  EXPECT_EQ(waiting_read->error(), "Request cancelled");
  EXPECT_EQ(waiting_head->error(), "Request cancelled");
  // Both connections of kPage are closed, while the other owner's stream stays open.
  EXPECT_TRUE(queue_.run_until([&] { return closed.load() == 2; })) << closed.load();
  EXPECT_FALSE(send(unsent, kPage).ok());
  EXPECT_FALSE(read(stream, kPage).ok());
  // Only the other owner's 5 bytes stay counted.
  EXPECT_EQ(engine_.buffered_bytes(), 5U);  // the other owner's piece

  EXPECT_EQ(as_text(read(other, kOther)->data), "hallo");
  ASSERT_TRUE(engine_.cancel_body(other, kOther).ok());
  EXPECT_TRUE(all_freed());
}

// A kept-alive connection is reused while it is fresh and closed once idle.
TEST_F(HeldBodiesTest, IdleConnectionsAreClosed) {
  std::atomic<int> connections{0};
  std::atomic<bool> closed{false};
  LoopbackServer server([&](Connection& c) {
    ++connections;
    // Answers up to two requests on one connection, then waits for the engine to close it.
    for (int answered = 0; answered < 2; ++answered) {
      if (c.read_head().empty()) break;
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }
    closed = c.wait_closed(5s);
  });
  for (int i = 0; i < 2; ++i) {
    const auto id = create(server.url("/again"));
    ASSERT_TRUE(send(id).ok());
    ASSERT_EQ(*read_all(id), "ok");
  }
  // Both requests went over the same kept-alive connection.
  EXPECT_EQ(connections.load(), 1);
  // No third request follows, so seeing the connection closed within 3 s shows the engine closed
  // it once idle.
  EXPECT_TRUE(queue_.run_until([&] { return closed.load(); }, 3s));
}

TEST(HttpEngineLifetime, DestroyingTheEngineWithTransfersInFlightIsSafe) {
  MainQueue queue;
  LoopbackServer server([](Connection& c) {
    c.read_head();
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n");
    c.wait_closed(5s);
  });
  std::optional<Result<HttpResponseHead>> head;
  {
    HttpEngine engine(queue.poster());
    HttpRequest request;
    request.url = server.url("/busy");
    const auto sent = *engine.create(request);
    engine.send(sent, [&](Result<HttpResponseHead> result) { head.emplace(std::move(result)); });
    ASSERT_TRUE(queue.run_until([&] { return head.has_value(); }));
    request.url = server.url("/pending");
    engine.send(*engine.create(request), [](Result<HttpResponseHead>) {});
    engine.read_body((*head)->body, [](Result<HttpBodyPiece>) {});
  }
  // The predicate never holds, so the queue always runs its full 100 ms, giving tasks posted
  // before or during teardown the chance to run after the engine is gone.
  queue.run_until([] { return false; }, 100ms);  // posted tasks outlive the engine harmlessly
}

}  // namespace
