// The constructor-string parser and component compiler of the URL Pattern
// standard, restricted to literal text and "*" wildcards. Matching works on
// the pieces directly (no regular expressions): with "*" as the only wildcard,
// a leftmost search for each literal piece decides a match.

#include "platform/url/url_pattern.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/core/ascii.h"
#include "platform/url/url_internal.h"

namespace platform {
namespace {

using Component = UrlPattern::Component;
using Piece = UrlPattern::Piece;
using Encoder = std::function<Result<std::string>(std::string_view)>;

// ---- Tokenizer --------------------------------------------------------------

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

// One lexical unit of a pattern string; value views the caller's input, so tokens must not outlive
// it.
struct Token {
  TokenType type;
  std::size_t index;  // byte offset of the token in the input
  std::string_view value;
};

// Reads the UTF-8 sequence length from the lead byte, clamped so it never runs past the end; a
// stray continuation byte counts as 1. For example, the lead byte 0xC3 gives 2, and a 4-byte lead
// with only 2 bytes left gives 2.
std::size_t code_point_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return std::min(len, s.size() - i);
}

// Names follow JavaScript identifiers; every non-ASCII code point is taken as
// a name code point, which only matters for telling a name (refused) from
// other text (refused as a port or host as well).
bool is_name_code_point(unsigned char c, bool first) {
  if (c >= 0x80) return true;
  if (is_ascii_alpha(c) || c == '$' || c == '_') return true;
  // Digits are name code points only after the first, so ":1" is not a name while ":a1" is.
  return !first && is_ascii_digit(c);
}

// In strict mode the first bad construct ends the scan with a failure. Otherwise it becomes an
// InvalidChar token holding the bad character and scanning goes on. Each token's index is the byte
// offset where it starts, because add pushes before it advances i; the final End token's index is
// input.size().
Result<std::vector<Token>> tokenize(std::string_view input, bool strict) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  bool failed = false;
  const auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens.push_back(Token{type, i, input.substr(value_pos, value_len)});
    i = next;
  };
  const auto error = [&](std::size_t next, std::size_t value_pos) {
    if (strict) failed = true;
    add(TokenType::InvalidChar, next, value_pos, next - value_pos);
  };
  while (i < input.size() && !failed) {
    const auto c = static_cast<unsigned char>(input[i]);
    const std::size_t len = code_point_length(input, i);
    if (c == '*') {
      add(TokenType::Asterisk, i + 1, i, 1);
    } else if (c == '+' || c == '?') {
      add(TokenType::OtherModifier, i + 1, i, 1);
    } else if (c == '\\') {
      // A trailing backslash escapes nothing; it becomes an InvalidChar "\" of length 1.
      if (i + 1 == input.size()) {
        error(i + 1, i);
        continue;
      }
      const std::size_t escaped_len = code_point_length(input, i + 1);
      // The backslash is dropped; the value is the escaped code point alone.
      add(TokenType::EscapedChar, i + 1 + escaped_len, i + 1, escaped_len);
    } else if (c == '{') {
      add(TokenType::Open, i + 1, i, 1);
    } else if (c == '}') {
      add(TokenType::Close, i + 1, i, 1);
    } else if (c == ':') {
      const std::size_t name_start = i + 1;
      std::size_t pos = name_start;
      while (pos < input.size() && is_name_code_point(static_cast<unsigned char>(input[pos]), pos == name_start)) {
        pos += code_point_length(input, pos);
      }
      if (pos <= name_start) {
        error(name_start, i);
        continue;
      }
      add(TokenType::Name, pos, name_start, pos - name_start);
    } else if (c == '(') {
      int depth = 1;
      const std::size_t start = i + 1;
      std::size_t pos = start;
      bool bad = false;
      while (pos < input.size()) {
        const auto r = static_cast<unsigned char>(input[pos]);
        // A group body is ASCII only and may not begin with "?".
        if (r >= 0x80 || (pos == start && r == '?')) {
          bad = true;
          break;
        }
        if (r == '\\') {
          if (pos + 1 == input.size() || static_cast<unsigned char>(input[pos + 1]) >= 0x80) {
            bad = true;
            break;
          }
          pos += 2;
          continue;
        }
        if (r == ')') {
          if (--depth == 0) {
            ++pos;
            break;
          }
        } else if (r == '(') {
          ++depth;
          // A nested "(" must open "(?", or the body is refused.
          if (pos + 1 == input.size() || input[pos + 1] != '?') {
            bad = true;
            break;
          }
        }
        ++pos;
      }
      // Depth is tested before the length, so the subtraction runs only after a closing ")" moved
      // pos past it. In that case pos - start - 1 is the body length, and "()" gives 0 and is
      // refused. On error only the "(" is consumed and the body is rescanned as ordinary tokens.
      if (bad || depth != 0 || pos - start - 1 == 0) {
        error(start, i);
        continue;
      }
      add(TokenType::Regexp, pos, start, pos - start - 1);
    } else {
      // Any other code point, multi-byte ones included, is one Char token.
      add(TokenType::Char, i + len, i, len);
    }
  }
  if (failed) return fail("invalid URL pattern syntax");
  tokens.push_back(Token{TokenType::End, input.size(), {}});
  return tokens;
}

// ---- Component compiler -----------------------------------------------------

struct Options {
  // A prefix character met right before "*" is encoded apart from the literal text before it.
  char prefix = 0;  // the pathname's "/" prefix code point, 0 for none
};

// Parses a component's pattern string into pieces, encoding each run of
// literal text with the component's canonicaliser.
Result<Component> compile_component(std::string_view value, const Encoder& encode, Options options) {
  // Strict tokenizing means any InvalidChar has already failed here.
  auto tokenized = tokenize(value, /*strict=*/true);
  if (!tokenized) return fail(tokenized.error());
  const std::vector<Token>& tokens = *tokenized;
  Component pieces;
  std::string pending;
  std::size_t index = 0;
  std::optional<std::string> error;

  const auto try_consume = [&](TokenType type) -> const Token* {
    if (tokens[index].type != type) return nullptr;
    return &tokens[index++];
  };
  const auto add_text = [&](std::string_view text) -> bool {
    if (text.empty()) return true;
    auto encoded = encode(text);
    if (!encoded) {
      error = encoded.error();
      return false;
    }
    // Merging keeps one literal piece between wildcards, which matches_component relies on.
    if (!pieces.empty() && !pieces.back().wildcard) {
      pieces.back().text += *encoded;
    } else {
      pieces.push_back(Piece{false, std::move(*encoded)});
    }
    return true;
  };
  const auto flush_pending = [&]() -> bool {
    const bool ok = add_text(pending);
    pending.clear();
    return ok;
  };

  // Each pass consumes at most one Char before looking for "*", so a Char directly before "*" is
  // known to be its prefix. Consuming End moves index past the last token and ends the loop;
  // nothing reads tokens[index] after that.
  while (index < tokens.size()) {
    const Token* char_token = try_consume(TokenType::Char);
    if (try_consume(TokenType::Name)) return fail("named groups are not supported in URL patterns");
    if (try_consume(TokenType::Regexp)) return fail("regular expression groups are not supported in URL patterns");
    if (try_consume(TokenType::Asterisk)) {
      std::string_view prefix = char_token ? char_token->value : std::string_view{};
      if (!prefix.empty() && !(prefix.size() == 1 && prefix[0] == options.prefix)) {
        pending += prefix;
        prefix = {};
      }
      if (!flush_pending()) return fail(*error);
      if (try_consume(TokenType::OtherModifier) || try_consume(TokenType::Asterisk)) {
        return fail("modifiers are not supported in URL patterns");
      }
      if (!add_text(prefix)) return fail(*error);
      pieces.push_back(Piece{true, {}});
      continue;
    }
    const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
    if (fixed) {
      pending += fixed->value;
      continue;
    }
    if (try_consume(TokenType::Open)) return fail("groups are not supported in URL patterns");
    // Only End gets here without failing, so pending text is flushed once at the end or just
    // before a wildcard.
    if (!flush_pending()) return fail(*error);
    if (tokens[index].type == TokenType::OtherModifier) return fail("modifiers are not supported in URL patterns");
    if (!try_consume(TokenType::End)) return fail("invalid URL pattern syntax");
  }
  return pieces;
}

// With "*" as the only wildcard, a match needs the first literal anchored at the start, the last
// at the end, and each middle literal found leftmost after the previous one. For example,
// ["a",*,"b",*,"c"] on "axbyc" anchors "a" (pos 1) and "c" (end 4), then finds "b" at 2 inside
// "axby".
bool matches_component(const Component& pieces, std::string_view s) {
  // Parsed URL components never hold line terminators (they are removed or
  // percent-encoded), so "*" can match any text here.
  const std::size_t n = pieces.size();
  // No pieces means an empty pattern, which matches only empty text.
  if (n == 0) return s.empty();
  std::size_t i = 0, pos = 0, end = s.size(), last = n;
  if (!pieces[0].wildcard) {
    if (!s.starts_with(pieces[0].text)) return false;
    if (n == 1) return s.size() == pieces[0].text.size();
    pos = pieces[0].text.size();
    i = 1;
  }
  if (!pieces[n - 1].wildcard) {
    const std::string& tail = pieces[n - 1].text;
    // The check end - pos stops the suffix from overlapping the prefix. For example, ["ab",*,"bc"]
    // on "abc" leaves one byte for a two-byte tail and fails.
    if (tail.size() > end - pos || !s.ends_with(tail)) return false;
    end -= tail.size();
    last = n - 1;
  }
  // Searches run in s cut before the suffix, so a middle literal cannot be found inside the tail.
  const std::string_view middle = s.substr(0, end);
  for (; i < last; ++i) {
    if (pieces[i].wildcard) continue;
    const std::size_t found = middle.find(pieces[i].text, pos);
    if (found == std::string_view::npos) return false;
    pos = found + pieces[i].text.size();
  }
  return true;
}

// ---- Canonicalisers -----------------------------------------------------------

const char* const kInvalidText = "URL pattern text is not valid in its URL component: ";

// The URL parser lower-cases the scheme, so "HTTP" gives "http". Text that cannot start a scheme
// makes the parse fail.
Result<std::string> canonical_protocol(std::string_view value) {
  const auto parsed = parse_url(std::string(value) + "://dummy.test");
  if (!parsed) return fail(kInvalidText + std::string(value));
  return parsed->scheme;
}

// Checking the bound after every digit keeps the 32-bit value from overflowing. Leading zeros are
// dropped, so "080" gives "80" and "65536" fails.
Result<std::string> canonical_port(std::string_view value) {
  std::uint32_t port = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return fail(kInvalidText + std::string(value));
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return fail(kInvalidText + std::string(value));
  }
  return std::to_string(port);
}

Result<std::string> canonical_pathname(std::string_view value) {
  // Pieces that do not start with "/" get a "/-" in front so that the path
  // parser neither adds a slash nor takes a leading "." for a dot segment.
  const bool leading_slash = value.front() == '/';
  std::string text = leading_slash ? std::string(value) : "/-" + std::string(value);
  std::string result = url_detail::canonicalize_path_piece(text);
  if (leading_slash) return result;
  // Dot segments that climb out of the piece have no meaning between wildcards.
  if (!result.starts_with("/-")) return fail(kInvalidText + std::string(value));
  return result.substr(2);
}

// Only the characters are checked and lower-cased; the pieces need not form an address on their
// own.
Result<std::string> canonical_ipv6_piece(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') return fail(kInvalidText + std::string(value));
    out += ascii_lower(c);
  }
  return out;
}

Result<std::string> canonical_domain_piece(std::string_view value, bool special) {
  if (!special) {
    // For non-special schemes the piece goes through the opaque-host parser, as the URL parser
    // would handle the host.
    const auto host = url_detail::parse_host(value, /*is_opaque=*/true);
    if (!host) return fail(kInvalidText + std::string(value));
    return *host;
  }
  // A piece between wildcards is part of a label at best, so it is only
  // lower-cased; internationalised text needs the whole host to be literal.
  std::string out;
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || url_detail::is_forbidden_domain_code_point(b)) return fail(kInvalidText + std::string(value));
    out += ascii_lower(c);
  }
  return out;
}

// Counts as IPv6 when the pattern opens with "[", or with "{[" or "\[" where the bracket sits in a
// group or is escaped.
bool hostname_pattern_is_ipv6(std::string_view value) {
  if (value.size() < 2) return false;
  return value[0] == '[' || ((value[0] == '{' || value[0] == '\\') && value[1] == '[');
}

// ---- Constructor string parser ----------------------------------------------

enum class ParseState { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

using Init = std::array<std::optional<std::string>, UrlPattern::ComponentCount>;

// Init, Authority and Done hold no component and map to -1; change_state never stores under those
// states.
int component_of(ParseState state) {
  switch (state) {
    case ParseState::Protocol: return UrlPattern::Protocol;
    case ParseState::Username: return UrlPattern::Username;
    case ParseState::Password: return UrlPattern::Password;
    case ParseState::Hostname: return UrlPattern::Hostname;
    case ParseState::Port: return UrlPattern::Port;
    case ParseState::Pathname: return UrlPattern::Pathname;
    case ParseState::Search: return UrlPattern::Search;
    case ParseState::Hash: return UrlPattern::Hash;
    default: return -1;
  }
}

// Because a pattern is tested against each name, "*" or "http*" also count as special, and so does
// a literal special scheme.
bool protocol_matches_special_scheme(const Component& protocol) {
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (matches_component(protocol, scheme)) return true;
  }
  return false;
}

// Splits a constructor string into raw component texts without compiling them. It scans tokens
// with a state machine. When a separator shows the input was misread, for example the ":" that
// reveals a scheme or the "@" that reveals userinfo, it rewinds to the component start and rescans
// in the corrected state.
class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input) : input_(input) {}

  Result<Init> parse();

 private:
  // Indexes past the end read the End token, so lookahead such as token_index_ + 2 is always
  // valid.
  const Token& safe_token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }
  bool is_non_special_pattern_char(std::size_t i, char value) const {
    const Token& t = safe_token(i);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    // An escaped or invalid character counts as plain text here, but a Name, group or modifier
    // never does.
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, '?')) return true;
    // A "?" tokenized as a modifier still begins the search unless it follows a name, regexp,
    // group close or "*", where it would modify them.
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close &&
           previous != TokenType::Asterisk;
  }
  // Takes the bytes from the start of the component's first token up to the current token. This
  // uses the token byte offsets, so escapes stay as written.
  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, token.index - start));
  }
  // Setting the increment to 0 keeps the main loop from stepping, so the next pass rescans from
  // component_start_.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(ParseState state) {
    rewind();
    state_ = state;
  }
  void change_state(ParseState next, std::size_t skip);

  std::string_view input_;
  std::vector<Token> tokens_;
  Init result_;
  // token_increment_ is how far the loop advances after a pass. State changes set it to 0 because
  // they place token_index_ themselves. group_depth_ makes separators inside "{...}" count as
  // text.
  std::size_t component_start_ = 0, token_index_ = 0, token_increment_ = 1, group_depth_ = 0;
  // Counts open "[" so that a ":" inside an IPv6 literal is not read as the port separator.
  int ipv6_depth_ = 0;
  // Decides whether a scheme without "//" still enters the authority, and whether an omitted
  // pathname defaults to "/" or "".
  bool protocol_special_ = false;
  ParseState state_ = ParseState::Init;
};

void ConstructorStringParser::change_state(ParseState next, std::size_t skip) {
  using S = ParseState;
  const S s = state_;
  // Saves the text of the component being left before moving on.
  if (s != S::Init && s != S::Authority && s != S::Done) result_[component_of(s)] = make_component_string();
  if (s != S::Init && next != S::Done) {
    const bool before_host = s == S::Protocol || s == S::Authority || s == S::Username || s == S::Password;
    const bool up_to_port = before_host || s == S::Hostname || s == S::Port;
    if (before_host && (next == S::Port || next == S::Pathname || next == S::Search || next == S::Hash) &&
        !result_[UrlPattern::Hostname]) {
      result_[UrlPattern::Hostname] = "";
    }
    if (up_to_port && (next == S::Search || next == S::Hash) && !result_[UrlPattern::Pathname]) {
      result_[UrlPattern::Pathname] = protocol_special_ ? "/" : "";
    }
    if ((up_to_port || s == S::Pathname) && next == S::Hash && !result_[UrlPattern::Search]) {
      result_[UrlPattern::Search] = "";
    }
  }
  state_ = next;
  // skip consumes the separator tokens, such as 3 for "://". Pathname entries pass 0 so that "/"
  // stays in the path.
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

Result<Init> ConstructorStringParser::parse() {
  using S = ParseState;
  auto tokenized = tokenize(input_, /*strict=*/false);
  if (!tokenized) return fail(tokenized.error());
  tokens_ = std::move(*tokenized);

  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    // Reaching End in Init means no scheme colon was found. The whole input is then rescanned as a
    // relative pattern, starting in Hash, Search or Pathname according to its first token.
    if (tokens_[token_index_].type == TokenType::End) {
      if (state_ == S::Init) {
        rewind();
        if (is_non_special_pattern_char(token_index_, '#')) {
          change_state(S::Hash, 1);
        } else if (is_search_prefix()) {
          change_state(S::Search, 1);
        } else {
          change_state(S::Pathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      // Reaching End in Authority without "@", "/", "?" or "#" means the whole rest is the
      // hostname.
      if (state_ == S::Authority) {
        rewind_and_set_state(S::Hostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(S::Done, 0);
      break;
    }
    if (tokens_[token_index_].type == TokenType::Open) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    if (group_depth_ > 0) {
      // The Close token itself falls through to the switch, where it matches no separator.
      if (tokens_[token_index_].type == TokenType::Close) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    const bool hash_prefix = is_non_special_pattern_char(token_index_, '#');
    const bool pathname_start = is_non_special_pattern_char(token_index_, '/');
    switch (state_) {
      case S::Init:
        if (is_non_special_pattern_char(token_index_, ':')) rewind_and_set_state(S::Protocol);
        break;
      case S::Protocol:
        if (is_non_special_pattern_char(token_index_, ':')) {
          // The protocol is compiled here already, because whether it is special decides the next
          // state.
          auto protocol = compile_component(make_component_string(), canonical_protocol, {});
          if (!protocol) return fail(protocol.error());
          protocol_special_ = protocol_matches_special_scheme(*protocol);
          S next = S::Pathname;
          std::size_t skip = 1;
          const bool authority_slashes =
              is_non_special_pattern_char(token_index_ + 1, '/') && is_non_special_pattern_char(token_index_ + 2, '/');
          if (authority_slashes) {
            next = S::Authority;
            skip = 3;
          } else if (protocol_special_) {
            next = S::Authority;
          }
          change_state(next, skip);
        }
        break;
      case S::Authority:
        if (is_non_special_pattern_char(token_index_, '@')) {
          rewind_and_set_state(S::Username);
        } else if (pathname_start || is_search_prefix() || hash_prefix) {
          rewind_and_set_state(S::Hostname);
        }
        break;
      case S::Username:
        if (is_non_special_pattern_char(token_index_, ':')) {
          change_state(S::Password, 1);
        } else if (is_non_special_pattern_char(token_index_, '@')) {
          change_state(S::Hostname, 1);
        }
        break;
      case S::Password:
        if (is_non_special_pattern_char(token_index_, '@')) change_state(S::Hostname, 1);
        break;
      case S::Hostname:
        if (is_non_special_pattern_char(token_index_, '[')) {
          ++ipv6_depth_;
        } else if (is_non_special_pattern_char(token_index_, ']')) {
          --ipv6_depth_;
        } else if (is_non_special_pattern_char(token_index_, ':') && ipv6_depth_ == 0) {
          change_state(S::Port, 1);
        } else if (pathname_start) {
          change_state(S::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(S::Search, 1);
        } else if (hash_prefix) {
          change_state(S::Hash, 1);
        }
        break;
      case S::Port:
        if (pathname_start) {
          change_state(S::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(S::Search, 1);
        } else if (hash_prefix) {
          change_state(S::Hash, 1);
        }
        break;
      case S::Pathname:
        if (is_search_prefix()) {
          change_state(S::Search, 1);
        } else if (hash_prefix) {
          change_state(S::Hash, 1);
        }
        break;
      case S::Search:
        if (hash_prefix) change_state(S::Hash, 1);
        break;
      case S::Hash:
      case S::Done: break;
    }
    token_index_ += token_increment_;
  }
  // A pattern that names a host but no port matches only URLs with no port, not any port.
  if (result_[UrlPattern::Hostname] && !result_[UrlPattern::Port]) result_[UrlPattern::Port] = "";
  return result_;
}

// Backslash-escapes every character the tokenizer treats specially, so the output re-tokenizes to
// the same literal text.
std::string escape_pattern_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '+' || c == '*' || c == '?' || c == ':' || c == '{' || c == '}' || c == '(' || c == ')' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string) {
  ConstructorStringParser parser(constructor_string);
  auto parsed = parser.parse();
  if (!parsed) return fail(parsed.error());
  // init holds raw component texts; unset entries were never reached by the constructor parser.
  Init init = std::move(*parsed);

  // The scope's own defaulting: an unset or empty query and fragment, and an
  // unset, empty or "/" path, match anything.
  if (!init[Search] || init[Search]->empty()) init[Search] = "*";
  if (!init[Hash] || init[Hash]->empty()) init[Hash] = "*";
  if (!init[Pathname] || init[Pathname]->empty() || *init[Pathname] == "/") init[Pathname] = "*";
  // Checked after the defaults above, so every other unset component, username and password
  // included, becomes "*".
  if (!init[Protocol]) return fail("a URL pattern needs a scheme: " + std::string(constructor_string));
  for (auto& component : init) {
    if (!component) component = "*";
  }

  UrlPattern pattern;
  const auto compile_into = [&](ComponentIndex index, const Encoder& encode, Options options = {}) -> Result<void> {
    auto component = compile_component(*init[index], encode, options);
    if (!component) return fail(component.error());
    pattern.components_[index] = std::move(*component);
    return {};
  };

  if (auto r = compile_into(Protocol, canonical_protocol); !r) return fail(r.error());
  // Taken from the compiled pattern, so it agrees with the special flag the constructor parser
  // used.
  const bool special = protocol_matches_special_scheme(pattern.components_[Protocol]);
  const auto userinfo = [](std::string_view v) -> Result<std::string> {
    return url_detail::percent_encode(v, url_detail::EncodeSet::Userinfo);
  };
  if (auto r = compile_into(Username, userinfo); !r) return fail(r.error());
  if (auto r = compile_into(Password, userinfo); !r) return fail(r.error());

  // A host written out in full is parsed as the URL parser parses hosts, so
  // "LOCALHOST", "0x7f.1" or "[0:0::1]" stand for the host they name.
  const std::string& hostname = *init[Hostname];
  const auto verbatim = [](std::string_view v) -> Result<std::string> { return std::string(v); };
  auto literal_host = compile_component(hostname, verbatim, {});
  if (literal_host && literal_host->size() == 1 && !literal_host->front().wildcard) {
    const auto host = url_detail::parse_host(literal_host->front().text, !special);
    if (!host) return fail(kInvalidText + hostname);
    pattern.components_[Hostname] = {Piece{false, *host}};
  } else if (hostname_pattern_is_ipv6(hostname)) {
    if (auto r = compile_into(Hostname, canonical_ipv6_piece); !r) return fail(r.error());
  } else {
    const auto domain = [special](std::string_view v) { return canonical_domain_piece(v, special); };
    if (auto r = compile_into(Hostname, domain); !r) return fail(r.error());
  }

  if (auto r = compile_into(Port, canonical_port); !r) return fail(r.error());
  Component& port = pattern.components_[Port];
  if (port.size() == 1 && !port[0].wildcard && init[Protocol] && is_special_scheme(*init[Protocol]) &&
      default_port(*init[Protocol]) && port[0].text == std::to_string(*default_port(*init[Protocol]))) {
    port.clear();  // a URL never carries its scheme's default port
  }

  if (special) {
    // The '/' prefix keeps the slash before "*" as its own canonicalized text.
    if (auto r = compile_into(Pathname, canonical_pathname, Options{'/'}); !r) return fail(r.error());
  } else {
    const auto opaque = [](std::string_view v) -> Result<std::string> {
      // Non-special schemes are compared with their opaque path, which is only C0-control encoded.
      return url_detail::percent_encode(v, url_detail::EncodeSet::C0Control);
    };
    if (auto r = compile_into(Pathname, opaque); !r) return fail(r.error());
  }

  std::string search = *init[Search];
  // url.query and url.fragment carry no "?" or "#", so one leading separator is dropped before
  // compiling.
  if (search.starts_with('?')) search.erase(0, 1);
  init[Search] = search;
  std::string hash = *init[Hash];
  if (hash.starts_with('#')) hash.erase(0, 1);
  init[Hash] = hash;
  const auto query = [](std::string_view v) -> Result<std::string> {
    return url_detail::percent_encode(v, url_detail::EncodeSet::Query);
  };
  const auto fragment = [](std::string_view v) -> Result<std::string> {
    return url_detail::percent_encode(v, url_detail::EncodeSet::Fragment);
  };
  if (auto r = compile_into(Search, query); !r) return fail(r.error());
  if (auto r = compile_into(Hash, fragment); !r) return fail(r.error());
  return pattern;
}

bool UrlPattern::matches(const Url& url) const {
  // Absent host, query and fragment compare as empty text, and port_text() is "" for no port or
  // the default port. pathname() covers both segmented and opaque paths.
  return matches_component(components_[Protocol], url.scheme) &&
         matches_component(components_[Username], url.username) &&
         matches_component(components_[Password], url.password) &&
         matches_component(components_[Hostname], url.host.value_or("")) &&
         matches_component(components_[Port], url.port_text()) &&
         matches_component(components_[Pathname], url.pathname()) &&
         matches_component(components_[Search], url.query.value_or("")) &&
         matches_component(components_[Hash], url.fragment.value_or(""));
}

std::string UrlPattern::component_pattern(ComponentIndex component) const {
  std::string out;
  // Rebuilds pattern text from the canonical pieces, so it can differ from the text that was
  // compiled.
  for (const Piece& piece : components_[component]) out += piece.wildcard ? "*" : escape_pattern_text(piece.text);
  return out;
}

}  // namespace platform
