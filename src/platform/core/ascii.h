// ASCII rules of the parsers and protocols, whatever the locale GTK set: a
// Turkish one lower-cases "I" to a dotless i, and a Latin-1 one folds bytes
// above 127. A character is given as a char, as its unsigned value, or as -1
// for a parser's end of input; a byte above 127 and -1 are no ASCII letter or
// digit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alnum(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// The value of a hex digit of either case; -1 for anything else.
constexpr int hex_digit_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_ascii_hex_digit(int c) { return hex_digit_value(c) >= 0; }

constexpr char ascii_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

inline std::string ascii_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out += ascii_lower(c);
  return out;
}

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The blanks of the web's standards: space, tab, line feed, form feed,
// carriage return.
inline constexpr std::string_view kAsciiWhitespace = " \t\n\f\r";

// Without the leading and trailing characters of `blanks`.
constexpr std::string_view trim_ascii(std::string_view text, std::string_view blanks = kAsciiWhitespace) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "%" followed by two hex digits is that byte; anything else stays as written.
inline std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace platform
