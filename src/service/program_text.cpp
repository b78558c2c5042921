#include "service/program_text.h"

#include <cstdint>
#include <optional>

namespace vantrel {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The next well-formed sequence at `at`, or the length of the maximal subpart
// of an ill-formed one (with no code point).
struct Step {
  std::optional<Decoded> decoded;
  std::size_t length;
};

Step step(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {Decoded{lead, 1}, 1};

  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {std::nullopt, 1};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return {std::nullopt, i};
    const std::uint8_t next = byte(at + i);
    if (next < low || next > high) return {std::nullopt, i};
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  return {Decoded{value, length}, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    Step s = step(bytes, at);
    if (!s.decoded) return false;
    at += s.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    Step s = step(bytes, at);
    if (s.decoded) {
      text.append(bytes.substr(at, s.length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    at += s.length;
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    Step s = step(text, at);
    if (!s.decoded || !is_white_space(s.decoded->code_point)) {
      if (begin == text.size()) begin = at;
      end = at + s.length;
    }
    at += s.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace vantrel
