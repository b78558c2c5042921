/*
 * Turns a data URL into a media type and body bytes. read_data_url drops "data:", splits at the
 * first comma and percent-decodes the rest; a media part ending in ";base64" has its body decoded
 * by forgiving_base64 and that marker cut off. media_type_or_default then checks the media type
 * and lowercases its essence, and any failure yields nullopt.
 */
#include "platform/http/data_url.h"

#include <string_view>

#include "platform/core/ascii.h"
#include "platform/http/http_headers.h"

namespace platform {

namespace {

int base64_value(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The forgiving base64 decoder of the HTML standard.
std::optional<std::vector<std::uint8_t>> forgiving_base64(const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> data;
  for (std::uint8_t c : input) {
    if (kAsciiWhitespace.find(static_cast<char>(c)) == std::string_view::npos) data.push_back(c);
  }
  // Padding is stripped only when the length without whitespace is a multiple of 4, so "QQ=="
  // becomes "QQ"; an '=' left elsewhere fails in base64_value.
  if (data.size() % 4 == 0) {
    for (int i = 0; i < 2 && !data.empty() && data.back() == '='; ++i) data.pop_back();
  }
  // A remainder of 1 leaves 6 bits, too few for a byte, so "QQQQQ" fails.
  if (data.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t c : data) {
    const int value = base64_value(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // A byte is emitted each time 8 bits gather and fewer leftover bits are dropped, so "QQ" (12
    // bits) gives the single byte 0x41.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

bool ends_with_base64_marker(std::string_view mime, std::size_t& cut) {
  // ";" then any blanks then "base64", compared without case.
  if (mime.size() < 7) return false;
  if (!ascii_iequals(mime.substr(mime.size() - 6), "base64")) return false;
  std::size_t end = mime.size() - 6;
  while (end > 0 && mime[end - 1] == ' ') --end;
  // "text/plain; base64" cuts at the ';', leaving "text/plain"; "xbase64" with no ';' is not a
  // marker.
  if (end == 0 || mime[end - 1] != ';') return false;
  cut = end - 1;
  return true;
}

// A media type whose essence is not "type/subtype" made of tokens is
// replaced by the standard's default.
std::string media_type_or_default(std::string_view mime) {
  const std::string_view essence = trim_ascii(mime.substr(0, mime.find(';')));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos || !is_http_token(essence.substr(0, slash)) ||
      !is_http_token(trim_ascii(essence.substr(slash + 1)))) {
    return "text/plain;charset=US-ASCII";
  }
  std::string out(mime);
  // Offset in mime just past the trimmed essence, so only type/subtype is lowercased and
  // parameters keep their case.
  const auto essence_end = static_cast<std::size_t>(essence.data() - mime.data()) + essence.size();
  for (std::size_t i = 0; i < essence_end; ++i) {
    out[i] = ascii_lower(out[i]);
  }
  return out;
}

}  // namespace

std::optional<DataUrlContent> read_data_url(const Url& url) {
  if (url.scheme != "data") return std::nullopt;
  const std::string serialised = url.href_without_fragment();
  std::string_view input(serialised);
  input.remove_prefix(std::string_view("data:").size());
  const auto comma = input.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string mime(trim_ascii(input.substr(0, comma)));
  // Percent-decoding runs before base64, so "%2B" in a base64 body counts as '+'.
  const std::string unescaped = percent_decode(input.substr(comma + 1));
  std::vector<std::uint8_t> body(unescaped.begin(), unescaped.end());
  if (std::size_t cut = 0; ends_with_base64_marker(mime, cut)) {
    auto decoded = forgiving_base64(body);
    if (!decoded) return std::nullopt;
    body = std::move(*decoded);
    mime.resize(cut);
  }
  if (mime.starts_with(';')) mime = "text/plain" + mime;
  return DataUrlContent{media_type_or_default(mime), std::move(body)};
}

}  // namespace platform
