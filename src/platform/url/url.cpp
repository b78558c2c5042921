// The basic URL parser and the URL serialiser. The state machine walks the
// input byte by byte: every code point the states treat specially is ASCII,
// and the bytes of a multi-byte UTF-8 sequence are percent-encoded one by one,
// which is exactly the UTF-8 percent-encoding of the code point.

#include "platform/url/url.h"

#include <cstddef>

#include "platform/core/ascii.h"
#include "platform/core/utf8.h"
#include "platform/url/url_internal.h"

namespace platform {

using url_detail::EncodeSet;
using url_detail::percent_encode_byte;

namespace {

// at() returns this past either end; it differs from every byte value 0 to 255.
constexpr int kEof = -1;

// Dot segments are also recognised in percent-encoded form, with "%2e" in any case, so ".%2E"
// counts as "..".
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// A drive letter is an ASCII letter followed by ":" or "|", as in "C|". The normalised form needs
// ":".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }
// The two characters must end the text or be followed by "/", "\", "?" or "#": "c:/x" qualifies
// and "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// In run, each state either consumes the byte at pointer_ or steps back with --pointer_ so that
// the next state sees the same byte.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Holds the input and an optional base URL, and fills url in as the states run. special_ caches
// whether the scheme is special and is updated by every set_scheme.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  // Runs the state machine from `state`; `path_override` is the pattern
  // compiler's entry at the path start state, where "?" and "#" are path text.
  bool run(State state, bool path_override = false);

  Url url;

 private:
  // Indices outside the input, including -1 and the input size, read as kEof.
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < input_.size()) ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  // The text after the current byte, empty at or past the end; it is used for one-byte lookahead
  // such as "//".
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view{};
  }
  // The text from the current byte on, used for the drive-letter lookahead.
  std::string_view from_pointer() const {
    const auto p = static_cast<std::size_t>(pointer_);
    return p <= input_.size() ? input_.substr(p) : std::string_view{};
  }
  bool special() const { return special_; }
  void set_scheme(std::string scheme) {
    url.scheme = std::move(scheme);
    special_ = is_special_scheme(url.scheme);
  }
  void shorten_path() {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
  }

  std::string_view input_;
  const Url* base_;
  // Signed, because stepping back can take it to -1 before the loop's increment.
  std::ptrdiff_t pointer_ = 0;
  bool special_ = false;
};

// Each iteration reads the byte at pointer_, or kEof at the end, and dispatches on the state. The
// loop stops only after a state has handled the position equal to the input size, so several
// states can each see EOF when they step back.
bool Parser::run(State state, bool path_override) {
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto size = static_cast<std::ptrdiff_t>(input_.size());

  for (pointer_ = 0;; ++pointer_) {
    const int c = at(pointer_);
    switch (state) {
      case State::SchemeStart:
        // A scheme must start with an ASCII letter, and it is lower-cased as it is collected.
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --pointer_;
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(c);
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (special() && base_ && base_->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::PathOrAuthority;
            ++pointer_;
          } else {
            url.opaque_path.emplace();
            state = State::OpaquePath;
          }
        } else {
          // A non-scheme character means there was no scheme at all. The buffer is dropped and the
          // input is read again from the start, since -1 becomes 0 after the increment.
          buffer.clear();
          state = State::NoScheme;
          pointer_ = -1;
        }
        break;

      case State::NoScheme:
        // Input without a scheme needs a base. Against a base with an opaque path, only a
        // fragment-only reference such as "#x" works.
        if (!base_ || (base_->has_opaque_path() && c != '#')) return false;
        if (base_->has_opaque_path() && c == '#') {
          set_scheme(base_->scheme);
          url.opaque_path = base_->opaque_path;
          url.query = base_->query;
          url.fragment.emplace();
          state = State::Fragment;
        } else if (base_->scheme != "file") {
          state = State::Relative;
          --pointer_;
        } else {
          state = State::File;
          --pointer_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::Relative;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      case State::Relative:
        set_scheme(base_->scheme);
        // A reference starting with "/", or with "\" for special schemes, brings its own path.
        // Anything else starts from a copy of the base's credentials, host, port, path and query.
        if (c == '/' || (special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.username = base_->username;
          url.password = base_->password;
          url.host = base_->host;
          url.port = base_->port;
          url.path = base_->path;
          url.query = base_->query;
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            // A relative path drops the base's last segment and its query: against base path a/b,
            // "c" gives a/c.
            url.query.reset();
            shorten_path();
            state = State::Path;
            --pointer_;
          }
        }
        break;

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url.username = base_->username;
          url.password = base_->password;
          url.host = base_->host;
          url.port = base_->port;
          state = State::Path;
          --pointer_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // A second "@" means the earlier one belonged to the credentials, so it is kept as
          // "%40": "a@b@host" gives username "a%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (const char b : buffer) {
            // The first ":" separates username from password. Any later ":" is encoded into the
            // password as "%3A".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_byte(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                                EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return false;
          // The pointer rewinds over the buffered text plus the current byte so that Host rereads
          // it. An "@" with nothing after it fails.
          pointer_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        // A ":" inside "[...]" belongs to an IPv6 address, not to a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          auto host = url_detail::parse_host(buffer, !special());
          if (!host) return false;
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --pointer_;
          if (special() && buffer.empty()) return false;
          auto host = url_detail::parse_host(buffer, !special());
          if (!host) return false;
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return false;
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (default_port(url.scheme) == value) {
              url.port.reset();
            } else {
              url.port = value;
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer_;
        } else {
          return false;
        }
        break;

      case State::File:
        set_scheme("file");
        // A file URL always has a host, which is empty unless it is set later.
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
          url.host = base_->host;
          url.path = base_->path;
          url.query = base_->query;
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            // A path starting with a drive letter replaces the base path entirely; otherwise the
            // base's last segment is dropped.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              url.path.clear();
            }
            state = State::Path;
            --pointer_;
          }
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url.host = base_->host;
            // A "/path" reference against a file base whose path begins with a drive letter keeps
            // that drive letter.
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url.path.push_back(base_->path[0]);
            }
          }
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = url_detail::parse_host(buffer, !special());
            if (!host) return false;
            // "localhost" is stored as the empty host.
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        // Special schemes always enter Path and consume one leading "/" or "\". Non-special ones
        // may go straight to the query or fragment.
        if (special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!path_override && c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (!path_override && c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer_;
        }
        break;

      case State::Path:
        // A segment ends at EOF, at "/", at "\" for special schemes, or at "?" and "#" unless
        // path_override makes them path text.
        if (c == kEof || c == '/' || (special() && c == '\\') || (!path_override && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special() && c == '\\');
          // ".." removes the previous segment. At the end of the path it also leaves an empty
          // segment, so "/a/b/.." becomes "/a/".
          if (is_double_dot(buffer)) {
            shorten_path();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // In a file URL the first segment normalises "C|" to "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          // Bytes are encoded as they are collected. "." and "%" pass unchanged, so a dot segment
          // written as "%2e" reaches the checks above in that form.
          percent_encode_byte(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that it
          // is not lost when the URL is serialised and parsed again.
          const auto rest = remaining();
          *url.opaque_path += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
        } else if (c != kEof) {
          // An opaque path encodes only bytes below 0x20 and from 0x7F up.
          percent_encode_byte(*url.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          // The query is encoded only once it ends, and for special schemes the apostrophe is
          // encoded too.
          const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
          for (const char b : buffer) percent_encode_byte(*url.query, static_cast<unsigned char>(b), set);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) percent_encode_byte(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    if (pointer_ >= size) break;
  }
  return true;
}

// Covers every C0 control byte and the space.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string preprocess(std::string_view raw) {
  std::string repaired;
  if (!is_well_formed_utf8(raw)) {
    repaired = to_well_formed_utf8(raw);
    raw = repaired;
  }
  while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
  std::string out;
  out.reserve(raw.size());
  for (const char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// "file" is special but has no default port, so its port is never dropped as a default.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Returns nothing when any state fails.
std::optional<Url> parse_url(std::string_view input, const Url* base) {
  const std::string text = preprocess(input);
  Parser parser(text, base);
  if (!parser.run(State::SchemeStart)) return std::nullopt;
  return std::move(parser.url);
}

// An opaque path is returned as it is. Otherwise each segment is preceded by "/", so segments a
// and "" give "/a/", and an empty path gives "".
std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href_without_fragment() const {
  std::string out = scheme;
  out += ':';
  if (host) {
    out += "//";
    // Credentials are written only when includes_credentials() holds. An empty password leaves out
    // the ":".
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without this "/." a path starting "//" would read back as a host.
    out += "/.";
  }
  out += pathname();
  if (query) {
    out += '?';
    out += *query;
  }
  return out;
}

std::string Url::href() const {
  std::string out = href_without_fragment();
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }
std::string Url::hostname() const { return host.value_or(""); }
std::string Url::port_text() const { return port ? std::to_string(*port) : ""; }

// Empty when there is no host. A default port is never stored, so it never shows here.
std::string Url::host_and_port() const {
  if (!host) return "";
  return port ? *host + ":" + std::to_string(*port) : *host;
}

// An empty query or fragment reads as "", the same as an absent one.
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

std::string Url::origin() const {
  // A blob URL takes the origin of the URL in its path, but only when that URL is http or https.
  // Every scheme except the five network ones has the opaque origin "null".
  if (scheme == "blob") {
    const auto inner = parse_url(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    return scheme + "://" + host_and_port();
  }
  return "null";
}

namespace url_detail {

// Runs only the path states over one piece, with "?" and "#" taken as path text. This gives the
// piece's pathname with dot segments resolved and bytes encoded.
std::string canonicalize_path_piece(std::string_view piece) {
  Parser parser(piece, nullptr);
  parser.run(State::PathStart, true);  // the path states never fail
  return parser.url.pathname();
}

}  // namespace url_detail

}  // namespace platform
