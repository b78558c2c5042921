/*
 * Table-driven checks of the HTTP helpers. check_request must refuse any method, header name or
 * header value that could alter the message, and must refuse a body on GET or HEAD. has_header
 * must match names whatever their case. read_head_line must build the final response head from
 * curl's lines, fed one at a time. Each row runs on a fresh request or head, and SCOPED_TRACE
 * labels a failure with its row.
 */
#include "platform/http/http_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::HttpHeaders;
using platform::HttpRequest;
using platform::ResponseHeadLines;

TEST(HttpRequestCheck, RequestsThatCouldAlterTheMessageAreRefused) {
  struct Case {
    const char* method;
    HttpHeaders headers;
    bool with_body;
    std::string expected;  // empty: admitted
  };
  const Case cases[] = {
      {"GET", {{"X-Test", "a\r\nInjected: 1"}}, false, "invalid HTTP header value for X-Test"},
      {"GET", {{"X-Test", std::string("a\0b", 3)}}, false, "invalid HTTP header value for X-Test"},
      {"GET", {{"Bad Name", "v"}}, false, "invalid HTTP header name: Bad Name"},
      {"GET", {{"", "v"}}, false, "invalid HTTP header name: "},
      {"GET", {{"X-Ok", "v"}, {"Bad:Name", "v"}}, false, "invalid HTTP header name: Bad:Name"},
      {"GET / HTTP/1.1\r\nX:", {}, false, "invalid HTTP method: GET / HTTP/1.1\r\nX:"},
      {"", {}, false, "invalid HTTP method: "},
      {"GET", {}, true, "a GET request cannot have a body"},
      {"HEAD", {}, true, "a HEAD request cannot have a body"},
      {"GET", {{"X-Empty", ""}, {"Accept", "*/*"}}, false, ""},
      {"POST", {{"Content-Type", "application/json"}}, true, ""},
      {"M-SEARCH", {{"!#$%&'*+-.^_`|~", "any text\tat all"}}, false, ""},
  };
  for (const auto& c : cases) {
    // The trace joins the method and the expected error so a failing row can be found; admitted
    // rows show only the method and a trailing space.
    SCOPED_TRACE(c.method + std::string(" ") + c.expected);
    HttpRequest request;
    request.method = c.method;
    // The URL is the same in every row, so only method, headers and body decide the outcome.
    request.url = "http://127.0.0.1:9/";
    request.headers = c.headers;
    // One byte is enough to make the GET and HEAD rows fail; rows without with_body leave the body
    // at its default.
    if (c.with_body) request.body = std::vector<std::uint8_t>{1};
    const auto checked = platform::check_request(request);
    if (c.expected.empty()) {
      // When a row is wrongly refused, the refusal text is added to the failure message.
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      // ASSERT rather than EXPECT, so error() is never read from a result that succeeded.
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.expected);
    }
  }
}

TEST(HttpRequestCheck, HeaderNamesAreFoundInAnyCase) {
  const HttpHeaders headers = {{"content-TYPE", "text/plain"}, {"X-A", "1"}};
  EXPECT_TRUE(platform::has_header(headers, "Content-Type"));
  EXPECT_TRUE(platform::has_header(headers, "x-a"));
  EXPECT_FALSE(platform::has_header(headers, "Expect"));
  // A prefix of a stored name does not match: the whole name must be equal, and only letter case
  // is ignored.
  EXPECT_FALSE(platform::has_header(headers, "Content-Typ"));
}

TEST(HttpResponseHead, ReadsTheFinalHeadFromCurlsLines) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int status;
    std::string status_text;
    HttpHeaders headers;
    bool complete;
  };
  // The last two rows pin the status parsing. Digits are taken up to three, so "99999999999" gives
  // 999. "20x" stops at the x and gives 20, and such a head is never complete, even after its
  // blank line.
  const Case cases[] = {
      {"plain",
       {"HTTP/1.1 201 Created\r\n", "Content-Type: application/json\r\n", "X-Empty:\r\n", "\r\n"},
       201,
       "Created",
       {{"Content-Type", "application/json"}, {"X-Empty", ""}},
       true},
      {"blanks around names and values are cut",
       {"HTTP/1.1 200  Fine  \r\n", "  \r\n", "X-A :\t a b \t\r\n", "\r\n"},
       200,
       "Fine",
       {{"X-A", "a b"}},
       true},
      {"a folded line continues the header before it",
       {"HTTP/1.1 200 OK\r\n", "X-Long: one\r\n", "\t two \r\n", " three\r\n", "\r\n"},
       200,
       "OK",
       {{"X-Long", "one two three"}},
       true},
      {"an interim head is forgotten",
       {"HTTP/1.1 103 Early Hints\r\n", "Link: </a>\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "X-Final: 1\r\n", "\r\n"},
       200,
       "OK",
       {{"X-Final", "1"}},
       true},
      {"switching protocols is final",
       {"HTTP/1.1 101 Switching Protocols\r\n", "Upgrade: websocket\r\n", "\r\n"},
       101,
       "Switching Protocols",
       {{"Upgrade", "websocket"}},
       true},
      {"trailers after the head are not read",
       {"HTTP/1.1 200 OK\r\n", "\r\n", "X-Trailer: 1\r\n", "HTTP/1.1 500 Late\r\n", "\r\n"},
       200,
       "OK",
       {},
       true},
      {"without a status text, and with lines without their ends",
       {"HTTP/2 204", "x-a: 1", ""},
       204,
       "",
       {{"x-a", "1"}},
       true},
      {"not yet ended",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "X-A: 1\r\n"},
       200,
       "OK",
       {{"X-A", "1"}},
       false},
      {"a line without a colon, and a fold before any header, are passed over",
       {"HTTP/1.1 200 OK\r\n", " folded\r\n", "garbage\r\n", "\r\n"},
       200,
       "OK",
       {},
       true},
      {"a status is read to its third digit at most", {"HTTP/1.1 99999999999 Long\r\n", "\r\n"}, 999, "Long", {}, true},
      {"and up to a character that is no digit", {"HTTP/1.1 20x Odd\r\n", "\r\n"}, 20, "Odd", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseHeadLines head;
    int completions = 0;
    // Every line is fed in order, and each true return is counted. The count can then show that
    // interim 1xx heads and lines after the final head never report completion.
    for (const std::string& line : c.lines) completions += platform::read_head_line(head, line) ? 1 : 0;
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.status_text, c.status_text);
    EXPECT_EQ(head.headers, c.headers);
    EXPECT_EQ(head.complete, c.complete);
    // The engine hands the head on once, at the line that completed it.
    EXPECT_EQ(completions, c.complete ? 1 : 0);
  }
}

}  // namespace
