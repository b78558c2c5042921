/*
 * Trims Unicode white space from both ends of text by walking it one UTF-8 code point at a time.
 */
#include "service/program_text.h"

#include "platform/core/utf8.h"

namespace vantrel {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const platform::Utf8Step s = platform::utf8_step(text, at);
    // Invalid bytes yield no code point and count as content, so they are kept, never trimmed.
    if (!s.code_point || !is_white_space(*s.code_point)) {
      if (begin == text.size()) begin = at;
      end = at + s.length;
    }
    at += s.length;
  }
  // For empty or all-white text begin stays at size and end at 0, giving an empty view.
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace vantrel
