/*
 * Answers page requests from the embedded asset table. serve_asset normalises the path, tries a
 * chain of fallback keys, brotli-decompresses the stored bytes and picks a content type from the
 * file suffix. For HTML with a configured policy, rewrite_csp replaces nonce placeholders in the
 * body with fresh numbers. It adds those nonces, together with the table's hashes, to script-src
 * and style-src. parse_policy and serialize_policy convert between header text and a directive
 * list, so spacing is normalised on output.
 */
#include "platform/assets/asset_server.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <utility>

#include "platform/assets/brotli.h"
#include "platform/core/ascii.h"
#include "platform/core/utf8.h"

namespace platform {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // Using <= lets the text after the last ';' be read, and an empty policy yields no directives.
  // Example: "default-src 'self';; img-src data: " gives default-src ['self'] and img-src [data:].
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view text = trim_ascii(policy.substr(start, end - start));
    start = end + 1;
    if (text.empty()) continue;
    Directive directive;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const auto word_end = std::min(text.find_first_of(kAsciiWhitespace, pos), text.size());
      std::string word(text.substr(pos, word_end - pos));
      if (directive.name.empty()) {
        directive.name = std::move(word);
      } else {
        directive.sources.push_back(std::move(word));
      }
      pos = text.find_first_not_of(kAsciiWhitespace, word_end);
      if (pos == std::string_view::npos) break;
    }
    directives.push_back(std::move(directive));
  }
  return directives;
}

std::string serialize_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& directive : directives) {
    // Directives are rejoined with "; " and sources with single spaces, so the output need not
    // equal the original text.
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

struct NonceDirective {
  std::string_view name;
  // A pointer to member that picks which NoncePlaceholders string this directive's nonces replace.
  std::string NoncePlaceholders::*placeholder;
  CspHashKind kind;
};

constexpr std::array<NonceDirective, 2> kNonceDirectives{{
    {"script-src", &NoncePlaceholders::script, CspHashKind::Script},
    {"style-src", &NoncePlaceholders::style, CspHashKind::Style},
}};

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<ContentType, 14> kContentTypes{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain"},
}};

}  // namespace

std::uint64_t random_nonce() {
  std::uint64_t value = 0;
  // Falls back to two std::random_device draws, the first shifted into the high half, when
  // getrandom does not fill all eight bytes.
  if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) | device();
}

std::string normalize_asset_path(std::string_view request_path) {
  // Only one trailing slash is dropped, and before decoding. Examples: "/" gives "index.html", and
  // "/a%20b/" gives "a b".
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = to_well_formed_utf8(percent_decode(request_path));
  if (path.empty()) path = "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  return path;
}

std::string content_type_for(std::string_view path) {
  // Suffixes match case-insensitively, so "LOGO.PNG" is image/png, and anything unlisted is
  // application/octet-stream.
  for (const auto& entry : kContentTypes) {
    if (path.size() >= entry.extension.size() &&
        ascii_iequals(path.substr(path.size() - entry.extension.size()), entry.extension)) {
      return std::string(entry.type);
    }
  }
  return "application/octet-stream";
}

std::string rewrite_csp(std::string_view policy, std::string& document, std::span<const CspHash> hashes,
                        std::span<const std::string> unmodified_directives, const NonceSource& nonce,
                        const NoncePlaceholders& placeholders) {
  std::vector<Directive> directives = parse_policy(policy);
  for (const auto& target : kNonceDirectives) {
    const bool frozen = std::ranges::any_of(unmodified_directives,
                                            [&](const std::string& name) { return ascii_iequals(name, target.name); });
    // A directive named in unmodified_directives gets neither nonces nor hashes, and its
    // placeholders stay in the document.
    if (frozen) continue;

    std::vector<std::string> added;
    const std::string& placeholder = placeholders.*target.placeholder;
    // An empty placeholder is never searched for, since it would match at every position.
    for (auto at = placeholder.empty() ? std::string::npos : document.find(placeholder); at != std::string::npos;
         at = document.find(placeholder, at)) {
      const std::string number = std::to_string(nonce());
      document.replace(at, placeholder.size(), number);
      // The search resumes after the inserted number, so each occurrence of the placeholder is
      // replaced exactly once with its own nonce.
      at += number.size();
      added.push_back("'nonce-" + number + "'");
    }
    for (const auto& hash : hashes) {
      if (hash.kind == target.kind) added.push_back(hash.source);
    }
    // With nothing to add, the directive, or its absence, is left as it was.
    if (added.empty()) continue;

    auto it = std::ranges::find_if(directives, [&](const Directive& d) { return ascii_iequals(d.name, target.name); });
    if (it == directives.end()) {
      directives.push_back(Directive{std::string(target.name), {}});
      it = std::prev(directives.end());
    }
    // 'self' is added once when missing, before the new sources. Example: "default-src 'self'"
    // with two script placeholders and nonces 7 and 9 becomes "default-src 'self'; script-src
    // 'self' 'nonce-7' 'nonce-9'".
    if (std::ranges::find(it->sources, "'self'") == it->sources.end()) {
      it->sources.emplace_back("'self'");
    }
    it->sources.insert(it->sources.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  }
  return serialize_policy(directives);
}

Result<AssetResponse> serve_asset(const PageAssetTable& table, std::string_view request_path,
                                  const AssetServerPolicy& policy, const NonceSource& nonce) {
  std::string key(1, '/');
  key += normalize_asset_path(request_path);
  std::string resolved;
  std::optional<std::span<const std::uint8_t>> stored;
  // Example: "/settings" tries "/settings", "/settings.html", "/settings/index.html" and then
  // "/index.html", so any unknown path is served the index page.
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    stored = table.find(candidate);
    if (stored) {
      resolved = std::move(candidate);
      break;
    }
  }
  if (!stored) return fail("the page asset table holds no /index.html");

  Result<std::string> body = decompress_brotli(*stored);
  if (!body) return fail("page asset " + resolved + ": " + body.error());

  AssetResponse response;
  // The type comes from the resolved key, so the index fallback is served as text/html.
  response.content_type = content_type_for(resolved);
  response.body = std::move(body).value();
  if (resolved.ends_with(".html") && policy.csp) {
    // Table-wide hashes come first, then those of this document.
    std::vector<CspHash> hashes = table.global_hashes();
    const auto& own = table.document_hashes(resolved);
    hashes.insert(hashes.end(), own.begin(), own.end());
    response.content_security_policy =
        rewrite_csp(*policy.csp, response.body, hashes, policy.unmodified_directives, nonce, policy.nonce_placeholders);
  }
  response.path = std::move(resolved);
  return response;
}

}  // namespace platform
