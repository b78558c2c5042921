/*
 * Tests the page asset server. Request paths are normalized (percent-decoded, with invalid UTF-8
 * repaired) and resolved through a fallback chain to entries of a PageAssetTable. Content types
 * follow the path's extension. HTML answers carry a Content-Security-Policy rewritten with table
 * hashes and fresh nonces. Bodies are stored Brotli-compressed and must round-trip. TestTable
 * compresses each body before adding it, and serve_ok wraps serve_asset with a fixed nonce source.
 * Policies are compared through directives_of, so directive and source order do not matter.
 */
#include "platform/assets/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "csp_directives.h"
#include "platform/assets/brotli.h"

namespace platform {
namespace {

// A small window makes long bodies come out of the decoder in several pieces.
std::vector<std::uint8_t> compress(std::string_view text) {
  // The buffer is sized to the encoder's worst-case bound. `size` carries the capacity in and the
  // bytes actually written out, so the resize below trims the unused tail.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  // Quality 5 with a window of 2^(BROTLI_MIN_WINDOW_BITS + 6) bytes, that is 2^16 or 64 KiB.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_MIN_WINDOW_BITS + 6, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A table whose bodies are their own paths, so a test sees which entry answered.
class TestTable {
 public:
  // The default body names its own path, so `body of /about.html` proves which entry answered.
  void add(const std::string& path) { add(path, "body of " + path); }
  void add(const std::string& path, std::string_view body) {
    // A deque never moves existing elements on push_back, so the bytes handed to the table for
    // earlier entries stay where they were.
    storage_.push_back(compress(body));
    table.add(path, storage_.back());
  }
  PageAssetTable table;

 private:
  std::deque<std::vector<std::uint8_t>> storage_;
};

using csp_test::Directives;
using csp_test::directives_of;

// The nonce source always returns 7. On failure the error is reported and an empty AssetResponse
// is returned, so the caller's expectations fail instead of reading a missing value.
AssetResponse serve_ok(const PageAssetTable& table, std::string_view path, const AssetServerPolicy& policy = {}) {
  auto answer = serve_asset(table, path, policy, [] { return std::uint64_t{7}; });
  EXPECT_TRUE(answer.ok()) << answer.error();
  return answer.ok() ? std::move(answer).value() : AssetResponse{};
}

// Exact paths win, then a `.html` or `/index.html` suffix is tried, and anything unresolved falls
// back to `/index.html`. Only one trailing slash is cut, so `/assets/app.js//` still ends in a
// slash, matches nothing and falls back.
TEST(AssetServer, ResolvesRequestPathsThroughTheFallbackChain) {
  TestTable t;
  for (const char* path : {"/index.html", "/assets/app.js", "/about.html", "/docs/index.html", "/\xC3\xBC.txt",
                           "/\xEF\xBF\xBD.txt", "/a b.css"}) {
    t.add(path);
  }
  const struct {
    std::string_view request;
    std::string_view answered_by;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/chat", "/index.html"},
      {"/no/such/file.js", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"assets/app.js", "/assets/app.js"},
      {"/assets/app.js/", "/assets/app.js"},
      {"/assets/app.js//", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/%61pp%2Ejs", "/assets/app.js"},
      {"/a%20b.css", "/a b.css"},
      {"/%C3%BC.txt", "/\xC3\xBC.txt"},
      {"/%FF.txt", "/\xEF\xBF\xBD.txt"},  // invalid UTF-8 becomes U+FFFD
      {"/%zz", "/index.html"},
  };
  // An undecodable escape such as `%zz` stays as text, matches no entry and lands on `/index.html`
  // like any unknown path.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const AssetResponse r = serve_ok(t.table, c.request);
    EXPECT_EQ(r.path, c.answered_by);
    EXPECT_EQ(r.body, "body of " + std::string(c.answered_by));
  }
}

// normalize_asset_path drops the leading slash and one trailing slash, maps the bare root to
// `index.html`, and then percent-decodes.
TEST(AssetServer, NormalisesPercentEncodingAndInvalidUtf8) {
  const struct {
    std::string_view request;
    std::string_view normalized;
  } cases[] = {
      {"/", "index.html"},
      {"//", ""},
      {"/a/", "a"},
      {"/%2F", "/"},  // an encoded "/" is decoded only after the trailing one is cut
      {"/a%", "a%"},
      {"/a%4", "a%4"},
      {"/%41%", "A%"},
      {"/%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"/%E2%82", "\xEF\xBF\xBD"},  // truncated sequence: one
      {"/%E2%82x", "\xEF\xBF\xBDx"},
      {"/%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                // overlong
      {"/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                 // surrogate
      {"/%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"/%80a",
       "\xEF\xBF\xBD"
       "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    EXPECT_EQ(normalize_asset_path(c.request), c.normalized);
  }
}

// Only known extensions map to a type. An unknown final extension such as `.gz`, or no extension
// at all, gives `application/octet-stream`.
TEST(AssetServer, ContentTypesByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},          {"/assets/index-x.js", "text/javascript"},
      {"/assets/index-x.css", "text/css"},   {"/assets/icon.png", "image/png"},
      {"/logo.svg", "image/svg+xml"},        {"/data.json", "application/json"},
      {"/file", "application/octet-stream"}, {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(std::string(path));
    EXPECT_EQ(content_type_for(path), type);
  }
}

// The policy has no script-src, so adding the global script hash forces the server to create one.
constexpr std::string_view kPolicy = "default-src 'self'; img-src 'self' asset:; style-src 'self' 'unsafe-inline'";

TEST(AssetServer, OnlyHtmlDocumentsCarryThePolicy) {
  TestTable t;
  t.add("/index.html");
  t.add("/app.js");
  t.add("/about.html");
  t.table.add_global_hash({CspHashKind::Script, "'sha256-abc='"});
  const AssetServerPolicy policy{.csp = std::string(kPolicy), .unmodified_directives = {}, .nonce_placeholders = {}};

  // The created script-src starts with `'self'`, followed by the table's global hash.
  const Directives expected{{"default-src", {"'self'"}},
                            {"img-src", {"'self'", "asset:"}},
                            {"style-src", {"'self'", "'unsafe-inline'"}},
                            {"script-src", {"'self'", "'sha256-abc='"}}};
  // `/chat` and `/about` resolve to HTML documents, so they get the policy just as `/` does.
  for (std::string_view request : {"/", "/chat", "/about"}) {
    SCOPED_TRACE(std::string(request));
    const AssetResponse r = serve_ok(t.table, request, policy);
    ASSERT_TRUE(r.content_security_policy);
    EXPECT_EQ(directives_of(*r.content_security_policy), expected);
  }
  // A non-HTML asset carries no policy, and a default AssetServerPolicy (empty csp) gives none
  // even for HTML.
  EXPECT_FALSE(serve_ok(t.table, "/app.js", policy).content_security_policy);
  EXPECT_FALSE(serve_ok(t.table, "/", AssetServerPolicy{}).content_security_policy);
}

// rewrite_csp adds each hash to its kind's directive, creating that directive or adding `'self'`
// when needed. It also trims whitespace and drops empty directives, and it leaves any directive
// named in `unmodified` as written.
TEST(AssetServer, RewritesPolicyDirectives) {
  const CspHash script{CspHashKind::Script, "'sha256-s='"};
  const CspHash style{CspHashKind::Style, "'sha256-t='"};
  const struct {
    std::string_view name;
    std::string_view policy;
    std::vector<CspHash> hashes;
    std::vector<std::string> unmodified;
    std::string_view expected;
  } cases[] = {
      {"creates script-src", "default-src 'self'", {script}, {}, "default-src 'self'; script-src 'self' 'sha256-s='"},
      {"keeps an existing 'self'",
       "script-src 'self' https://cdn",
       {script},
       {},
       "script-src 'self' https://cdn 'sha256-s='"},
      {"adds 'self' to an existing directive",
       "script-src https://cdn",
       {script},
       {},
       "script-src https://cdn 'self' 'sha256-s='"},
      {"directive names are case-insensitive",
       "Script-Src https://cdn",
       {script},
       {},
       "Script-Src https://cdn 'self' 'sha256-s='"},
      {"style hashes go to style-src",
       "default-src 'self'",
       {style, script},
       {},
       "default-src 'self'; script-src 'self' 'sha256-s='; style-src 'self' 'sha256-t='"},
      {"nothing to add leaves the policy alone", "default-src 'self'", {}, {}, "default-src 'self'"},
      {"trims and drops empty directives",
       "  default-src   'self' ;; img-src\t'self' ; ",
       {},
       {},
       "default-src 'self'; img-src 'self'"},
      {"an unmodified directive stays as written",
       "script-src https://cdn",
       {script},
       {"script-src"},
       "script-src https://cdn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::string document = "<p>no placeholders</p>";
    // With no nonce placeholders the nonce source is never used, and the document must come back
    // byte for byte.
    EXPECT_EQ(rewrite_csp(c.policy, document, c.hashes, c.unmodified, [] { return 1; }), c.expected);
    EXPECT_EQ(document, "<p>no placeholders</p>");
  }
}

// Each placeholder occurrence takes the next value from the source in document order: 41 and 42
// for the two scripts, 43 for the style. Every nonce is added to the matching directive.
TEST(AssetServer, EveryNoncePlaceholderGetsItsOwnNonce) {
  const NoncePlaceholders placeholders{"@SCRIPT@", "@STYLE@"};
  std::string document =
      "<script nonce=\"@SCRIPT@\"></script><script nonce=\"@SCRIPT@\"></script>"
      "<style nonce=\"@STYLE@\"></style>";
  std::uint64_t next = 41;
  const CspHash hash{CspHashKind::Script, "'sha256-s='"};
  const std::string policy = rewrite_csp(
      "style-src 'self' 'unsafe-inline'", document, std::span(&hash, 1), {}, [&] { return next++; }, placeholders);
  EXPECT_EQ(document,
            "<script nonce=\"41\"></script><script nonce=\"42\"></script>"
            "<style nonce=\"43\"></style>");
  // script-src is created with `'self'`, the two nonces and the hash, while the existing style-src
  // keeps `'unsafe-inline'` and gains `'nonce-43'`.
  EXPECT_EQ(directives_of(policy), (Directives{{"script-src", {"'self'", "'nonce-41'", "'nonce-42'", "'sha256-s='"}},
                                               {"style-src", {"'self'", "'unsafe-inline'", "'nonce-43'"}}}));
}

// Hashes set for one document are added on top of the global ones for that document only. `/` gets
// them because it resolves to `/index.html`.
TEST(AssetServer, DocumentHashesJoinTheGlobalOnes) {
  TestTable t;
  t.add("/index.html");
  t.add("/other.html");
  t.table.add_global_hash({CspHashKind::Script, "'sha256-g='"});
  t.table.set_document_hashes("/index.html", {{CspHashKind::Style, "'sha256-d='"}});
  const AssetServerPolicy policy{.csp = "default-src 'self'", .unmodified_directives = {}, .nonce_placeholders = {}};

  EXPECT_EQ(directives_of(*serve_ok(t.table, "/", policy).content_security_policy),
            (Directives{{"default-src", {"'self'"}},
                        {"script-src", {"'self'", "'sha256-g='"}},
                        {"style-src", {"'self'", "'sha256-d='"}}}));
  EXPECT_EQ(directives_of(*serve_ok(t.table, "/other.html", policy).content_security_policy),
            (Directives{{"default-src", {"'self'"}}, {"script-src", {"'self'", "'sha256-g='"}}}));
}

// An empty table, or an index whose stored bytes are not a valid Brotli stream, is an error.
// `/chat` falls back to `/index.html`, so it fails too, with the index's path in the message.
TEST(AssetServer, FailsOnlyWhenTheDocumentItselfCannotBeServed) {
  {
    PageAssetTable empty;
    const auto answer = serve_asset(empty, "/", {});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "the page asset table holds no /index.html");
  }
  {
    TestTable t;
    const std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff};
    t.table.add("/index.html", garbage);
    const auto answer = serve_asset(t.table, "/chat", {});
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().starts_with("page asset /index.html: ")) << answer.error();
  }
}

// The lines vary with `i`, so the text does not shrink to a trivial repeat, and its million bytes
// exceed the 64 KiB window many times over.
TEST(Brotli, RoundTripsAndRejectsDamagedStreams) {
  // Far larger than the 64 KiB window, so the decoder hands it out in pieces.
  std::string text;
  for (long i = 0; text.size() < 1'000'000; ++i) {
    text += "line " + std::to_string(i * 7919 % 100003) + "\n";
  }
  const auto packed = compress(text);
  const auto unpacked = decompress_brotli(packed);
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  EXPECT_TRUE(unpacked.value() == text);

  // Even an empty body compresses to a non-empty stream, which must decode to an empty string.
  const auto empty = compress("");
  ASSERT_TRUE(decompress_brotli(empty).ok());
  EXPECT_EQ(decompress_brotli(empty).value(), "");

  // Cutting the stream in half leaves the decoder asking for more input, which is reported as
  // truncation.
  const std::span<const std::uint8_t> truncated(packed.data(), packed.size() / 2);
  EXPECT_EQ(decompress_brotli(truncated).error(), "Brotli stream is truncated");

  // One byte after the stream's end is refused rather than ignored.
  auto extended = packed;
  extended.push_back(0);
  EXPECT_EQ(decompress_brotli(extended).error(), "Brotli stream followed by extra data");
}

}  // namespace
}  // namespace platform
