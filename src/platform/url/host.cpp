// Host parsing: domains through IDNA, IPv4 in all its number forms, IPv6 with
// compression and an embedded IPv4 tail, and opaque hosts of non-special URLs.
// Also the percent-encode sets the parser needs.

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/utf8.h"
#include "platform/url/url_internal.h"

namespace platform::url_detail {
namespace {

// Percent-encoding writes upper-case hex digits.
constexpr char kHex[] = "0123456789ABCDEF";

bool in_set(unsigned char c, EncodeSet set) {
  // Bytes below 0x20 and from 0x7F up are encoded in every set. This covers DEL and each byte of a
  // multi-byte UTF-8 sequence.
  if (c < 0x20 || c > 0x7E) return true;  // the C0 control set is in every set
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    // Differs from Query only by the apostrophe; it is used for special schemes.
    case EncodeSet::SpecialQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
             c == ']' || c == '|';
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// ---- IPv4 ----------------------------------------------------------------

// The IPv4 number parser; nullopt is failure. Values are capped well above
// 2^32 so that any too-large number still fails the range checks.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // A "0x" or "0X" prefix selects hex and any other leading "0" selects octal: "0x10" is 16, "010"
  // is 8 and "10" is 10. A lone "0" stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" reads as zero.
  if (input.empty()) return 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    int digit = -1;
    if (radix == 16 && is_ascii_hex_digit(c)) digit = hex_digit_value(c);
    if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    // A digit outside the radix, such as the 9 in octal "09", fails the whole part.
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping at 2^40 stops long digit runs from overflowing, while every clamped value still
    // fails parse_ipv4's limits, which are at most 2^32.
    if (value > kCap) value = kCap;
  }
  return value;
}

// Always returns at least one part: "a..b." gives a, "", b and "".
std::vector<std::string_view> split_on_dot(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host is meant as IPv4. Its last label, after dropping one trailing empty
// label, must be all decimal digits or parse as an IPv4 number. "example.com" ends in "com" and
// fails; "foo.0x1" ends in a hex number.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dot(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (const char c : last) digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (digits) return true;
  }
  // An empty last label also ends up here, as with "a.." after the pop, and the number parser
  // rejects it.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_on_dot(input);
  // One trailing dot is allowed, so "1.2.3.4." has four parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills the bytes the earlier ones leave: it must stay below 2^32 alone, below
  // 2^24 with two numbers and below 2^8 with four. "1.65536" gives 2^24 + 65536, written 1.1.0.0.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  // Earlier numbers take the top bytes in order, number 0 at bits 24 to 31.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// ---- IPv6 ----------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  // The text between the brackets becomes eight 16-bit pieces. compress records the piece index
  // where "::" stood, and at the close the pieces written after it are moved to the end.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  // A leading ":" must be "::". Piece 0 stays zero and compress becomes 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    // A ":" met at the start of a piece is the second half of "::"; a second "::" fails.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // A piece takes at most four hex digits. A fifth one is left unread and then fails as an
    // unexpected character below.
    while (length < 4 && at(p) != -1 && is_ascii_hex_digit(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    // A "." after digits means they began an embedded IPv4 tail. The pointer steps back to reread
    // them as decimal, and the tail needs room for two pieces, so the piece index may be at most
    // 6.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A ":" after a piece must be followed by more input, so a trailing single ":" fails.
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // The pieces after "::" are swapped to the end, last one first, leaving zeros in the gap. In
  // "1::2" the 2 is written to piece 2 and swapped to piece 7, giving 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // best starts at 1 so that a lone zero piece is never compressed. Only a strictly longer run
  // replaces an earlier one, so the first of equal runs wins.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // Zero pieces inside the compressed run are skipped; the run is maximal, so the next piece is
    // nonzero and ends the skip.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // At index 0 the run writes "::". Elsewhere it writes one ":", which joins the ":" already
      // written after the previous piece, so 1:0:…:0 becomes "1::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::size_t n = 0;
    unsigned v = address[i];
    // Writes lower-case hex without leading zeros, built backwards: 0x0db8 becomes "db8".
    do {
      buf[n++] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v);
    while (n) out += buf[--n];
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Hosts of non-special schemes fail on any forbidden host byte. Everything else is kept, with only
// bytes below 0x20 and from 0x7F up percent-encoded.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return percent_encode(input, EncodeSet::C0Control);
}

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Detects an "xn--" label in any letter case; such a label has to go through IDNA even when the
// domain is all ASCII.
bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// Releases the string that libidn2 allocates, through idn2_free, on every return path.
struct FreeIdn2 {
  void operator()(char* p) const { idn2_free(p); }
};

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// A domain also forbids C0 controls, "%" and DEL, on top of the host set.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  for (const char c : input) percent_encode_byte(out, static_cast<unsigned char>(c), set);
  return out;
}

// An ASCII domain without any "xn--" label is only lower-cased, so "EXAMPLE.com" becomes
// "example.com" without libidn2; anything else goes through libidn2. Either way the result must be
// non-empty and free of forbidden domain code points.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  bool needs_idna = !is_ascii(domain);
  if (!needs_idna) {
    for (const auto label : split_on_dot(domain)) needs_idna = needs_idna || starts_with_ace_prefix(label);
  }
  if (!needs_idna) {
    result.reserve(domain.size());
    for (const char c : domain) result += ascii_lower(c);
  } else {
    // An ASCII code point is never mapped to a different allowed one, so one
    // that is forbidden fails here already; this also keeps an embedded NUL
    // from cutting the text short on its way into libidn2.
    for (const char c : domain) {
      if (static_cast<unsigned char>(c) < 0x80 && is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
        return std::nullopt;
      }
    }
    // UTS #46 non-transitional processing, without the STD3 rules. libidn2's
    // A-label round trip stays on: without it, it writes labels (such as one
    // with a "~") that it cannot read back, and a serialised URL would no
    // longer parse.
    char* out = nullptr;
    const std::string input(domain);
    const int rc = idn2_to_ascii_8z(input.c_str(), &out, IDN2_NONTRANSITIONAL);
    const std::unique_ptr<char, FreeIdn2> owner(out);
    if (rc != IDN2_OK || out == nullptr) return std::nullopt;
    result = out;
  }
  // An empty domain, for example an empty host, fails here.
  if (result.empty()) return std::nullopt;
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

// Bracketed input is IPv6 and comes back serialised, with its brackets. A non-special scheme's
// host is opaque. Otherwise the host is percent-decoded, repaired to well-formed UTF-8 and mapped
// to ASCII.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  const std::string domain = platform::to_well_formed_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // A host that ends in a number must be IPv4 or nothing, so "example.123" fails instead of being
  // taken as a domain.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace platform::url_detail
