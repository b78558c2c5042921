#pragma once
// A URL as the WHATWG URL Standard defines it: the basic URL parser, the
// serialiser and the URL API's getters. Browsers and the page agree on what a
// URL means only if we parse exactly as they do, so this follows the standard's
// state machine rather than any looser grammar.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username, password;
  std::optional<std::string> host;    // serialised host ("example.com", "127.0.0.1", "[::1]", "" for file)
  std::optional<std::uint16_t> port;  // absent when default or none
  // The path: a list of segments, or (for URLs such as "mailto:x") one opaque
  // string kept in opaque_path with path empty.
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query, fragment;

  bool has_opaque_path() const { return opaque_path.has_value(); }
  bool includes_credentials() const { return !username.empty() || !password.empty(); }

  std::string href() const;  // the serialisation (with the fragment)
  std::string href_without_fragment() const;

  // The URL API getters.
  std::string protocol() const;       // "http:"
  std::string hostname() const;       // "example.com", "[::1]", "" when none
  std::string host_and_port() const;  // the "host" getter: "example.com:8080"
  std::string port_text() const;      // the "port" getter: "8080" or ""
  std::string pathname() const;       // "/a/b" or the opaque path
  std::string search() const;         // "?q" or "" (also for an empty query)
  std::string hash() const;           // "#f" or "" (also for an empty fragment)
  std::string origin() const;         // "http://example.com:8080" or "null"

  bool operator==(const Url&) const = default;
};

// Parses input against an optional base URL; nullopt is the standard's failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme ("http" -> 80), nullopt otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace platform
