#pragma once
// The asset server as a pure function: answers a request path of the page's
// own scheme from a PageAssetTable. The web view glue only copies the answer
// into its scheme response.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/page_asset_table.h"
#include "platform/core/result.h"

namespace platform {

// The application's placeholders a document may carry where a fresh nonce
// belongs; each one is replaced by a new number and the number is admitted by
// the policy. Empty: none.
struct NoncePlaceholders {
  std::string script;
  std::string style;
};

struct AssetServerPolicy {
  // The policy sent with every HTML document; absent: no policy header at all.
  std::optional<std::string> csp;
  // Directives the server leaves exactly as written (no nonces, hashes or 'self').
  std::vector<std::string> unmodified_directives;
  NoncePlaceholders nonce_placeholders;
};

struct AssetResponse {
  std::string path;                                    // the table path that answered, e.g. "/index.html"
  std::string content_type;                            // e.g. "text/javascript"
  std::string body;                                    // the decompressed bytes
  std::optional<std::string> content_security_policy;  // HTML documents only
};

using NonceSource = std::function<std::uint64_t()>;

// A fresh nonce from the kernel's random source.
std::uint64_t random_nonce();

// The request path as the table knows it, without the leading "/": one
// trailing "/" cut, percent-decoded (invalid UTF-8 becomes U+FFFD), empty
// meaning "index.html". `request_path` is the URL's path, still encoded.
std::string normalize_asset_path(std::string_view request_path);

// Content type by file extension; "application/octet-stream" when unknown.
std::string content_type_for(std::string_view path);

// Rewrites `policy` for one HTML document: nonce placeholders in `document`
// are replaced and admitted, the hashes are added, `script-src`/`style-src`
// are created or extended with 'self'. Directives joined by "; ".
std::string rewrite_csp(std::string_view policy, std::string& document, std::span<const CspHash> hashes,
                        std::span<const std::string> unmodified_directives, const NonceSource& nonce,
                        const NoncePlaceholders& placeholders = {});

// Answers every path: an unknown one falls back to "index.html". Fails only
// when the table cannot serve even that (missing or corrupt entry).
Result<AssetResponse> serve_asset(const PageAssetTable& table, std::string_view request_path,
                                  const AssetServerPolicy& policy, const NonceSource& nonce = random_nonce);

}  // namespace platform
