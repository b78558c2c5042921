#pragma once
// Pieces of the URL parser that the URL pattern compiler reuses to bring its
// literal text into the same canonical form as a parsed URL.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url_detail {

enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
};

// Appends byte c, percent-encoded when it is in the set. Bytes of a multi-byte
// UTF-8 sequence are always encoded, which is the UTF-8 percent-encoding of the
// code point they form.
void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set);
std::string percent_encode(std::string_view input, EncodeSet set);

// The host parser; returns the serialised host or nullopt for failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);
std::optional<std::string> domain_to_ascii(std::string_view domain);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

// The path parser entered at the path start state of a URL without a scheme,
// where "?" and "#" are path text: how pattern text between wildcards is
// brought into the form of a parsed path (percent-encoding, dot segments).
std::string canonicalize_path_piece(std::string_view piece);

}  // namespace platform::url_detail
