/*
 * Tests HttpCommands, which carries a page's HTTP request through five commands: fetch checks the
 * config and the scope and answers a request id, fetch_send connects and answers the head together
 * with a body id, fetch_read_body answers body pieces, and fetch_cancel and fetch_cancel_body drop
 * the two kinds of id. Answers are posted to a MainQueue, so the fixture pumps that queue until
 * each call is answered. Handles belong to the page load that made them and are counted by the
 * engine, and several tests expect that count back at zero.
 */
#include "platform/extensions/http_commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>

#include "call_fixture.h"
#include "loopback_server.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_calls::CapturedCall;
using testing_http::Connection;
using testing_http::LoopbackServer;

const json kLocalApiScope = json::array({{{"url", "http://127.0.0.1:*/*"}}});

class HttpCommandsTest : public ::testing::Test {
 protected:
  // commands_ takes the queue's poster, so queue_ must be declared before commands_ so that it is
  // built first.
  HttpCommandsTest() : commands_(queue_.poster()) {}

  // handle only claims the command; the answer arrives through the queue, which run_until pumps
  // until it is there.
  CapturedCall call(const std::string& name, json args, json allow = kLocalApiScope, std::uint64_t page_load = 0) {
    CapturedCall c = testing_calls::make_call("http", name, std::move(args));
    c.call.scopes.allow = std::move(allow);
    c.call.page_load = page_load;
    EXPECT_TRUE(commands_.handle(c.call));
    EXPECT_TRUE(queue_.run_until([&] { return c.answered(); }));
    return c;
  }

  // A request with a body, as the page sends one: the bytes raw, the rest in
  // the percent-encoded `clientConfig` header.
  CapturedCall fetch_with_body(const json& config, const std::string& body,
                               std::optional<std::string> header = std::nullopt) {
    CapturedCall c = testing_calls::make_call("http", "fetch");
    c.call.scopes.allow = kLocalApiScope;
    c.call.raw_body = std::vector<std::uint8_t>(body.begin(), body.end());
    // A header passed in, even an empty one, is sent exactly as given, so tests can hand over
    // malformed or empty configs.
    if (!header) {
      header = "";
      // Alphanumeric bytes are kept and every other byte becomes %XX in upper-case hex: '{' is
      // 0x7B, 0x7B >> 4 is 7 and 0x7B & 15 is 11, which gives %7B.
      for (const unsigned char byte : config.dump()) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        if (std::isalnum(byte) != 0) {
          *header += static_cast<char>(byte);
        } else {
          *header += '%';
          *header += kHex[byte >> 4];
          *header += kHex[byte & 15];
        }
      }
    }
    c.call.headers = {{"clientConfig", *header}};
    EXPECT_TRUE(commands_.handle(c.call));
    EXPECT_TRUE(queue_.run_until([&] { return c.answered(); }));
    return c;
  }

  CapturedCall fetch(const std::string& url, json extra = json::object()) {
    json config = {{"method", "GET"}, {"url", url}, {"headers", json::array()}, {"data", nullptr}};
    // Keys in extra replace the defaults or add to them, for example connectTimeout.
    config.update(extra);
    return call("fetch", {{"clientConfig", config}});
  }

  testing_http::MainQueue queue_;
  platform::HttpCommands commands_;
};

TEST_F(HttpCommandsTest, AllFiveCommandsCarryARequestThroughToTheEndOfItsBody) {
  std::string seen;
  // The server reads the head, then exactly the 8 bytes of the body sent below, before it answers.
  LoopbackServer server([&](Connection& c) {
    seen = c.read_head();
    seen += c.read_exact(8);
    c.write(testing_http::http_answer(200, "OK", "{\"a\":\"\xC3\xA4\"}", "X-Note: caf\xE9\r\n"));
  });
  auto rid = fetch_with_body({{"method", "post"},
                              {"url", server.url("/chat/stream#frag")},
                              {"headers", json::array({json::array({"Content-Type", "application/json"})})},
                              {"connectTimeout", 3000}},
                             "{\"x\":1}\n");
  ASSERT_TRUE(rid.json()) << rid.error();
  ASSERT_TRUE(rid.json()->is_number_unsigned());

  // Sending passes even with an empty scope, because the address was already checked when fetch
  // made the request.
  auto head = call("fetch_send", {{"rid", *rid.json()}}, json::array());
  ASSERT_TRUE(head.json()) << head.error();
  EXPECT_EQ((*head.json())["status"], 200);
  EXPECT_EQ((*head.json())["statusText"], "OK");
  // The fragment is dropped from the url that is answered.
  EXPECT_EQ((*head.json())["url"], server.url("/chat/stream"));
  // Header bytes that are not ASCII reach the page as the code points of the bytes.
  EXPECT_NE(std::find((*head.json())["headers"].begin(), (*head.json())["headers"].end(),
                      json::array({"X-Note", "caf\xC3\xA9"})),
            (*head.json())["headers"].end())
      << head.json()->dump();

  std::vector<std::uint8_t> body;
  // The cap of 100 reads keeps a body that never ends from looping forever.
  for (int i = 0; i < 100; ++i) {
    auto piece = call("fetch_read_body", {{"rid", (*head.json())["rid"]}}, json::array());
    ASSERT_TRUE(piece.bytes()) << piece.error();
    ASSERT_FALSE(piece.bytes()->empty());
    // The flag byte 1 ends the body and comes with its last bytes.
    const std::uint8_t flag = piece.bytes()->back();
    body.insert(body.end(), piece.bytes()->begin(), piece.bytes()->end() - 1);
    if (flag == 1) break;
    EXPECT_EQ(flag, 0);
  }
  EXPECT_EQ(std::string(body.begin(), body.end()), "{\"a\":\"\xC3\xA4\"}");
  // The lower-case method goes out in upper case, and the fragment stays off the request line.
  EXPECT_TRUE(seen.starts_with("POST /chat/stream HTTP/1.1\r\n")) << seen;
  EXPECT_TRUE(seen.ends_with("{\"x\":1}\n")) << seen;
  // Reading the body to its end releases every handle the request held.
  EXPECT_EQ(commands_.engine().open_handles(), 0u);
}

TEST_F(HttpCommandsTest, AddressesOutsideTheScopeAreRefusedBeforeAnyConnection) {
  struct Case {
    std::string url;
    json allow;
    std::string error;
  };
  // The ws case gets the scheme refusal rather than the scope one, so the scheme is checked first.
  const Case cases[] = {
      {"http://localhost:8090/status", kLocalApiScope,
       "url not allowed on the configured scope: http://localhost:8090/status"},
      {"https://127.0.0.1:8090/status", kLocalApiScope,
       "url not allowed on the configured scope: https://127.0.0.1:8090/status"},
      {"http://example.com/", kLocalApiScope, "url not allowed on the configured scope: http://example.com/"},
      {"http://127.0.0.1:8090/status", json::array(),
       "url not allowed on the configured scope: http://127.0.0.1:8090/status"},
      {"ws://127.0.0.1:8090/", kLocalApiScope, "scheme ws not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto refused =
        call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", c.url}, {"headers", json::array()}}}}, c.allow);
    EXPECT_EQ(refused.error(), c.error);
  }
  // Refusals come before any handle is opened.
  EXPECT_EQ(commands_.engine().open_handles(), 0u);
}

TEST_F(HttpCommandsTest, DataAddressesAreAnsweredFromTheirContent) {
  // No server is involved: the head carries the media type as content-type, and the body comes in
  // one piece ending in flag 1.
  auto rid = fetch("data:application/json;base64,eyJvayI6dHJ1ZX0=");
  ASSERT_TRUE(rid.json()) << rid.error();
  auto head = call("fetch_send", {{"rid", *rid.json()}});
  ASSERT_TRUE(head.json()) << head.error();
  EXPECT_EQ((*head.json())["headers"], json::array({json::array({"content-type", "application/json"})}));
  auto piece = call("fetch_read_body", {{"rid", (*head.json())["rid"]}});
  ASSERT_TRUE(piece.bytes());
  EXPECT_EQ(std::string(piece.bytes()->begin(), piece.bytes()->end()), std::string("{\"ok\":true}") + '\1');
}

TEST_F(HttpCommandsTest, ConnectTimeoutIsHandedToTheEngine) {
  // Connecting to this backlog_only server is expected to hang, so the send ends only through the
  // 200 ms connect timeout; the 2 s bound checks that this value was applied, not a longer one.
  LoopbackServer full_backlog(nullptr, /*backlog_only=*/true);
  auto rid = fetch(full_backlog.url("/status"), {{"connectTimeout", 200}});
  ASSERT_TRUE(rid.json()) << rid.error();
  const auto started = std::chrono::steady_clock::now();
  auto head = call("fetch_send", {{"rid", *rid.json()}});
  EXPECT_TRUE(head.error().ends_with("): connect timed out after 200 ms")) << head.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(HttpCommandsTest, CancelCommandsAnswerNullOrAClearFailure) {
  // Port 9 is never contacted: the request is only made, then cancelled before any send.
  auto rid = fetch("http://127.0.0.1:9/never-sent");
  ASSERT_TRUE(rid.json()) << rid.error();
  auto cancelled = call("fetch_cancel", {{"rid", *rid.json()}});
  ASSERT_TRUE(cancelled.json()) << cancelled.error();
  EXPECT_TRUE(cancelled.json()->is_null());
  // A cancelled id is gone, so a second cancel fails with that id in the text.
  EXPECT_EQ(call("fetch_cancel", {{"rid", *rid.json()}}).error(),
            "request " + rid.json()->dump() + " is unknown or already used up");
  EXPECT_EQ(call("fetch_cancel_body", {{"rid", 77}}).error(), "response body 77 is unknown or already used up");
}

// A page load's handles are its own: a later load can neither send, read
// nor cancel them, and once the load is over they are gone with what they
// held.
TEST_F(HttpCommandsTest, HandlesBelongToThePageLoadThatMadeThem) {
  LoopbackServer server([](Connection& c) {
    c.read_head();
    c.write(testing_http::http_answer(200, "OK", "ok"));
  });
  const json config = {
      {"method", "GET"}, {"url", server.url("/status")}, {"headers", json::array()}, {"data", nullptr}};
  // Page loads 3 and 4 stand for an earlier and a later load of the page.
  constexpr std::uint64_t kOld = 3, kNew = 4;
  auto unsent = call("fetch", {{"clientConfig", config}}, kLocalApiScope, kOld);
  auto sent = call("fetch", {{"clientConfig", config}}, kLocalApiScope, kOld);
  ASSERT_TRUE(unsent.json() && sent.json());
  ASSERT_TRUE(call("fetch_send", {{"rid", *sent.json()}}, json::array(), kOld).json());
  for (const auto& [name, rid] :
       {std::pair{"fetch_send", *unsent.json()}, std::pair{"fetch_cancel", *unsent.json()},
        std::pair{"fetch_read_body", *sent.json()}, std::pair{"fetch_cancel_body", *sent.json()}}) {
    // Each of the four commands, called under the later load, refuses the earlier load's ids as
    // unknown.
    EXPECT_TRUE(call(name, {{"rid", rid}}, json::array(), kNew).error().ends_with(" is unknown or already used up"))
        << name;
  }
  // Releasing the old load drops its handles, so even that load can no longer use them.
  commands_.release(kOld);
  EXPECT_TRUE(call("fetch_send", {{"rid", *unsent.json()}}, json::array(), kOld)
                  .error()
                  .ends_with(" is unknown or already used up"));
  EXPECT_TRUE(call("fetch_read_body", {{"rid", *sent.json()}}, json::array(), kOld)
                  .error()
                  .ends_with(" is unknown or already used up"));
  // The queue is pumped until the engine counts no open handle, the sent request's response
  // included.
  EXPECT_TRUE(queue_.run_until([&] { return commands_.engine().open_handles() == 0; }));
}

TEST_F(HttpCommandsTest, IllTypedArgumentsAreRefused) {
  struct Case {
    const char* name;
    json args;
    const char* error;
  };
  // Each refusal names the argument path, such as clientConfig.url, and the command. The NUL case
  // uses an explicit length of 19: the 17 bytes of the address, the NUL and an x.
  const Case cases[] = {
      {"fetch", json::object(), "invalid args `clientConfig` for command `fetch`: missing value"},
      {"fetch", {{"clientConfig", "GET"}}, "invalid args `clientConfig` for command `fetch`: expected an object"},
      {"fetch",
       {{"clientConfig", {{"method", "GET"}}}},
       "invalid args `clientConfig.url` for command `fetch`: missing value"},
      {"fetch",
       {{"clientConfig", {{"method", "GET"}, {"url", 1}}}},
       "invalid args `clientConfig.url` for command `fetch`: expected a text"},
      {"fetch",
       {{"clientConfig", {{"method", "GET"}, {"url", std::string("http://127.0.0.1/\0x", 19)}}}},
       "invalid args `clientConfig.url` for command `fetch`: a text with a NUL byte is not accepted"},
      {"fetch",
       {{"clientConfig", {{"method", "GET"}, {"url", "http://127.0.0.1/"}, {"data", json::array({1})}}}},
       "invalid args `clientConfig.data` for command `fetch`: expected null: the body travels as raw bytes"},
      {"fetch",
       {{"clientConfig", {{"method", "GET"}, {"url", "http://127.0.0.1/"}, {"headers", json::array({"x"})}}}},
       "invalid args `clientConfig.headers` for command `fetch`: expected [name, value] text pairs"},
      {"fetch",
       {{"clientConfig", {{"method", "GET"}, {"url", "http://127.0.0.1/"}, {"connectTimeout", -1}}}},
       "invalid args `clientConfig.connectTimeout` for command `fetch`: expected milliseconds as a non-negative "
       "integer"},
      {"fetch_send", json::object(), "invalid args `rid` for command `fetch_send`: missing value"},
      {"fetch_read_body",
       {{"rid", "1"}},
       "invalid args `rid` for command `fetch_read_body`: expected a non-negative integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(call(c.name, c.args).error(), c.error);
  }
}

TEST_F(HttpCommandsTest, ABodyCallNeedsItsConfigInTheHeader) {
  const json config = {{"method", "PUT"}, {"url", "http://127.0.0.1:1/x"}};
  // An empty header is not JSON at all, so the config is refused before any field is looked at.
  EXPECT_EQ(fetch_with_body(config, "{}", "").error(), "invalid args `clientConfig` for command `fetch`: invalid JSON");
  // Here the header decodes to an object with a url but no method, and the refusal names method
  // rather than the ill-typed url.
  EXPECT_EQ(fetch_with_body(config, "{}", "%7B%22url%22%3A1%7D").error(),
            "invalid args `clientConfig.method` for command `fetch`: missing value");
  // The scope is tested on the address of the header as on any other.
  EXPECT_EQ(fetch_with_body({{"method", "PUT"}, {"url", "http://localhost:1/x"}}, "{}").error(),
            "url not allowed on the configured scope: http://localhost:1/x");
  // With a raw body and no clientConfig header, the config counts as missing.
  CapturedCall bare = testing_calls::make_call("http", "fetch");
  bare.call.raw_body = std::vector<std::uint8_t>{1};
  EXPECT_TRUE(commands_.handle(bare.call));
  EXPECT_EQ(bare.error(), "invalid args `clientConfig` for command `fetch`: missing value");
}

TEST_F(HttpCommandsTest, OtherCommandsAreNotHandled) {
  auto c = testing_calls::make_call("http", "fetch_everything");
  // Unknown names are not claimed, so handle answers false.
  EXPECT_FALSE(commands_.handle(c.call));
}

}  // namespace
