// The heads of the HTTP engine's messages on arbitrary bytes. Read as the
// lines of a response head: no crash or hang, a status of three digits at
// most, header names and the status text without the blanks around them, and
// nothing changes once the head is complete. Read as a request (the method, then one header
// "name:value" a line): one that passes the check gives curl no line end,
// NUL or blank to write into the message outside a header's value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_headers.h"

namespace {

std::vector<std::string_view> lines_of(std::string_view input) {
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::size_t length = end == std::string_view::npos ? input.size() : end + 1;
    lines.push_back(input.substr(0, length));
    input.remove_prefix(length);
  }
  return lines;
}

bool trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  return text.empty() ||
         (kBlanks.find(text.front()) == std::string_view::npos && kBlanks.find(text.back()) == std::string_view::npos);
}

void check_response_head(const std::vector<std::string_view>& lines) {
  platform::ResponseHeadLines head;
  int completions = 0;
  for (const std::string_view line : lines) {
    const platform::ResponseHeadLines before = head;
    if (platform::read_head_line(head, line)) ++completions;
    if (before.complete && (head.status != before.status || head.status_text != before.status_text ||
                            head.headers != before.headers || !head.complete)) {
      std::abort();
    }
  }
  if (completions > 1 || (completions == 1) != head.complete) std::abort();
  if (head.status < 0 || head.status > 999) std::abort();
  if (head.complete && head.status < 200 && head.status != 101) std::abort();
  if (!trimmed(head.status_text)) std::abort();
  for (const auto& header : head.headers) {
    if (!trimmed(header.first) || header.first.find(':') != std::string::npos) std::abort();
  }
}

void check_request(const std::vector<std::string_view>& lines, bool with_body) {
  if (lines.empty()) return;
  platform::HttpRequest request;
  request.url = "http://127.0.0.1:9/";
  const auto without_end = [](std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    return line;
  };
  request.method = std::string(without_end(lines[0]));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = without_end(lines[i]);
    const std::size_t colon = line.find(':');
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 1)));
  }
  if (with_body) request.body = std::vector<std::uint8_t>{1};
  if (!platform::check_request(request)) return;
  static constexpr char kOutside[] = "\r\n\0 \t:/()<>@,;=?[]{}\"\\";
  constexpr std::string_view kOutsideToken(kOutside, sizeof kOutside - 1);
  if (request.method.empty() || request.method.find_first_of(kOutsideToken) != std::string::npos) std::abort();
  if (with_body && (request.method == "GET" || request.method == "HEAD")) std::abort();
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find_first_of(kOutsideToken) != std::string::npos) std::abort();
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = lines_of(input);
  check_response_head(lines);
  check_request(lines, size % 2 == 1);
  return 0;
}
