#include "platform/scope/path_header.h"

#include <cstdint>

#include "platform/scope/path_pattern.h"
#include "platform/url/url.h"

namespace platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool climbs(std::string_view path) {
  for (const std::string& component : split_path(path).components) {
    if (component == "..") return true;
  }
  return false;
}

const char kNotUtf8[] = "path is not a valid UTF-8";

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t code;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

Result<std::string> path_from_header(std::optional<std::string_view> header) {
  if (!header) return fail("missing file path");
  std::string text = percent_decode(*header);
  if (!is_valid_utf8(text)) return fail(kNotUtf8);

  // A one-letter scheme is a drive letter, not a URL.
  if (std::optional<Url> url = parse_url(text); url && url->scheme.size() > 1) {
    if (url->scheme != "file" || (url->host && !url->host->empty() && *url->host != "localhost")) {
      return fail("URL is not a valid path");
    }
    text = percent_decode(url->pathname());
    if (!is_valid_utf8(text)) return fail(kNotUtf8);
    // An encoded "/" in a segment ("x%2F..") can still bring back a "..".
  }
  if (climbs(text)) {
    return fail("Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`");
  }
  return text;
}

}  // namespace platform
