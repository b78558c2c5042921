#pragma once
// The heads of the HTTP engine's messages, without a connection: what a
// request may carry before curl writes it, and a response head read from the
// lines curl hands over.

#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/http/http_engine.h"

namespace platform {

// A token of RFC 9110: a method, a header name, a media type's parts.
bool is_http_token(std::string_view text);

// Refuses a request that could alter the message curl writes (a method or a
// header name that is no token, a header value with CR, LF or NUL) and a GET
// or HEAD with a body, with the text the caller is answered.
Result<void> check_request(const HttpRequest& request);

// Whether a header of that name is among them, in any case.
bool has_header(const HttpHeaders& headers, std::string_view name);

// A response head as far as its lines have come: a status line starts a new
// one (after an interim 1xx head), a line that starts with a blank continues
// the header before it, and the empty line after a status of 200 or more, or
// of 101, ends the final head; later lines (a chunked body's trailers) are
// not read.
struct ResponseHeadLines {
  int status = 0;
  std::string status_text;
  HttpHeaders headers;
  bool complete = false;
};

// Takes one line, with or without its line end; true when it completed the
// final head.
bool read_head_line(ResponseHeadLines& head, std::string_view line);

}  // namespace platform
