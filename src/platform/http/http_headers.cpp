/*
 * Checks request heads before curl writes them, and rebuilds a response head from the lines curl
 * hands over. read_head_line sends each status line to read_status_line, which resets the head so
 * an interim 1xx head is thrown away. The head is complete at the blank line after a final status,
 * and later lines are ignored.
 */
#include "platform/http/http_headers.h"

#include <algorithm>

#include "platform/core/ascii.h"
#include "platform/core/utf8.h"

namespace platform {
namespace {

bool is_token_char(char c) {
  return is_ascii_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header value may not end the line early: CR, LF and NUL would let a value
// smuggle extra header lines into the request.
bool is_header_value(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trim(std::string_view text) { return trim_ascii(text, " \t\r\n"); }

// "HTTP/1.1 200 OK": the status is the three digits after the first blank,
// its text what follows the next one.
void read_status_line(ResponseHeadLines& head, std::string_view line) {
  // The reset drops an earlier 1xx head's status and headers, so only the head after the last
  // status line remains.
  head.headers.clear();
  head.status = 0;
  head.status_text.clear();
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return;
  const std::string_view rest = line.substr(space + 1);
  const auto code_end = rest.find(' ');
  // For "HTTP/1.1 404 Not Found", rest is "404 Not Found", the code is "404", status becomes 404
  // and the text "Not Found". Digits stop at the first non-digit, so "2x0" gives 2.
  const std::string_view code = rest.substr(0, std::min<std::size_t>(code_end, 3));
  for (const char c : code) {
    if (!is_ascii_digit(c)) break;
    head.status = head.status * 10 + (c - '0');
  }
  if (code_end != std::string_view::npos) head.status_text = std::string(trim(rest.substr(code_end + 1)));
}

}  // namespace

bool is_http_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

Result<void> check_request(const HttpRequest& request) {
  if (!is_http_token(request.method)) return fail("invalid HTTP method: " + input_excerpt(request.method));
  // An empty vector is still a body here; only nullopt means none.
  if (request.body && (request.method == "GET" || request.method == "HEAD")) {
    return fail("a " + request.method + " request cannot have a body");
  }
  for (const auto& [name, value] : request.headers) {
    if (!is_http_token(name)) return fail("invalid HTTP header name: " + input_excerpt(name));
    if (!is_header_value(value)) return fail("invalid HTTP header value for " + input_excerpt(name));
  }
  return {};
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return ascii_iequals(header.first, name); });
}

bool read_head_line(ResponseHeadLines& head, std::string_view line) {
  // After completion this returns false, so a caller sees true exactly once per head.
  if (head.complete) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    read_status_line(head, line);
  } else if (line.empty()) {
    // A blank line after 100 or 103, or before any status line (status 0), leaves the head open
    // for the next status line.
    head.complete = head.status >= 200 || head.status == 101;
  } else if (line.front() == ' ' || line.front() == '\t') {
    // A continuation line before any header is dropped.
    if (!head.headers.empty()) {
      head.headers.back().second += ' ';
      head.headers.back().second += trim(line);
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    head.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return head.complete;
}

}  // namespace platform
