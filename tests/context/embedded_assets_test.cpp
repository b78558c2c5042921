/*
 * Checks the page assets compiled into the program against the page build on disk and against what
 * the asset server returns for them. Each stored asset is Brotli-unpacked and compared byte for
 * byte with the built file read from PAGE_DIST_DIR. Assets are then fetched through serve, which
 * applies the security section's asset server policy, and the document's policy, markup and script
 * hash and the icon's header are inspected. The script hash is recomputed here from the served
 * script rather than taken from the table. The window icon test reads the decoded RGBA image
 * directly, without the server.
 */
#include "context/embedded_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "context/built_in_config.h"
#include "platform/assets/asset_server.h"
#include "platform/assets/brotli.h"
#include "platform/assets/csp_directives.h"

namespace vantrel {
namespace {

constexpr std::string_view kDocument = "/index.html";
// PAGE_SCRIPT, PAGE_STYLESHEET and PAGE_ICON serve both as the paths asked of the table and as the
// file names under the build folder, so one name addresses both.
constexpr std::string_view kScript = PAGE_SCRIPT;
constexpr std::string_view kStylesheet = PAGE_STYLESHEET;
constexpr std::string_view kIcon = PAGE_ICON;

// A file that was not built fails to open; the failure is recorded and an empty string comes back,
// which the callers' comparisons then also reject.
std::string read_built(std::string_view path) {
  std::ifstream in(std::string(PAGE_DIST_DIR) + std::string(path), std::ios::binary);
  EXPECT_TRUE(in) << "not built: " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

platform::AssetResponse serve(std::string_view path) {
  // Built once and reused by every call, since each test serves several paths.
  static const platform::PageAssetTable table = embedded_page_assets();
  auto answer = platform::serve_asset(table, path, security_section().asset_server_policy());
  EXPECT_TRUE(answer.ok()) << answer.error();
  // A refused request yields an empty response, so the caller's checks fail instead of reading a
  // value that is not there.
  return answer.ok() ? std::move(answer).value() : platform::AssetResponse{};
}

// Computed with OpenSSL, apart from the build tool's GLib implementation.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Base64 of 32 bytes takes 4 × 11 = 44 characters; the extra byte holds the terminating zero
  // EVP_EncodeBlock writes, which the std::string construction below depends on.
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

using csp_test::directives_of;

TEST(EmbeddedAssets, HoldExactlyThePageBuildCompressed) {
  const platform::PageAssetTable table = embedded_page_assets();
  // The table's paths must be exactly these four, in this order.
  EXPECT_EQ(table.paths(), (std::vector<std::string>{std::string(kIcon), std::string(kStylesheet), std::string(kScript),
                                                     std::string(kDocument)}));
  for (const std::string& path : table.paths()) {
    SCOPED_TRACE(path);
    const auto stored = table.find(path);
    ASSERT_TRUE(stored);
    const auto unpacked = platform::decompress_brotli(*stored);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
    const std::string built = read_built(path);
    EXPECT_FALSE(built.empty());
    EXPECT_TRUE(unpacked.value() == built) << "differs from the page build";
    // Brotli must shrink every text asset; the PNG is already compressed, so its stored form need
    // not be smaller.
    if (path != kIcon) {
      EXPECT_LT(stored->size(), built.size());
    }
  }
}

TEST(EmbeddedAssets, ScriptHashIsTheSha256OfTheServedScript) {
  const platform::PageAssetTable table = embedded_page_assets();
  ASSERT_EQ(table.global_hashes().size(), 1u);
  const platform::CspHash& hash = table.global_hashes().front();
  EXPECT_EQ(hash.kind, platform::CspHashKind::Script);
  EXPECT_EQ(hash.source, sha256_source(serve(kScript).body));
  // 8 characters for the opening quote and sha256- prefix, 44 for the Base64 digest and 1 for the
  // closing quote make 53.
  EXPECT_EQ(hash.source.size(), 53u);
  // With no per-document hash, the global script hash is the only hash the document's policy
  // carries.
  EXPECT_TRUE(table.document_hashes(kDocument).empty());
}

TEST(EmbeddedAssets, DocumentIsServedWithThePolicyAndTheScriptHash) {
  const std::string hash = embedded_page_assets().global_hashes().front().source;
  const csp_test::Directives expected{
      {"default-src", {"'self'"}},
      {"connect-src", {"ipc:", "http://ipc.localhost"}},
      {"img-src", {"'self'", "asset:", "http://asset.localhost", "data:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'", hash}},
  };
  const std::string document = read_built(kDocument);
  // Every request, including the empty path, a bare route, a trailing slash and a missing script,
  // must fall back to the document with the full policy.
  for (std::string_view request : {"/", "", "/index.html", "/chat", "/chat/", "/no/such.js"}) {
    SCOPED_TRACE(std::string(request));
    const platform::AssetResponse r = serve(request);
    EXPECT_EQ(r.path, kDocument);
    EXPECT_EQ(r.content_type, "text/html");
    EXPECT_TRUE(r.body == document);
    ASSERT_TRUE(r.content_security_policy);
    EXPECT_EQ(directives_of(*r.content_security_policy), expected);
  }
}

TEST(EmbeddedAssets, OtherAssetsCarryNoPolicy) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {kScript, "text/javascript"}, {kStylesheet, "text/css"}, {kIcon, "image/png"}};
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(std::string(path));
    const platform::AssetResponse r = serve(path);
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(r.content_type, type);
    EXPECT_FALSE(r.content_security_policy);
  }
}

TEST(EmbeddedAssets, DocumentLoadsThePageAndHoldsNothingInline) {
  const std::string html = serve(kDocument).body;
  const std::string parts[] = {
      R"(<html lang="de">)",
      R"(<meta charset="UTF-8")",
      R"(<meta name="viewport" content="width=device-width, initial-scale=1")",
      R"(<meta name="theme-color" content="#101715")",
      "<title>Vantrel Workstation</title>",
      std::string(R"(<script type="module" crossorigin src=")") + PAGE_SCRIPT + R"("></script>)",
      std::string(R"(<link rel="stylesheet" crossorigin href=")") + PAGE_STYLESHEET + R"(">)",
  };
  for (const std::string& part : parts) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  const auto body_start = html.find("<body>");
  const auto body_end = html.find("</body>");
  ASSERT_NE(body_start, std::string::npos);
  ASSERT_NE(body_end, std::string::npos);
  // 6 is the length of <body>; the span stops just before </body>.
  std::string body = html.substr(body_start + 6, body_end - body_start - 6);
  // Dropping spaces also joins main and id, hence the expected text.
  std::erase_if(body, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_EQ(body, R"(<mainid="app"></main>)");

  // One script element, and it is external; no inline style anywhere.
  std::size_t scripts = 0;
  // Counts each <script opening, restarting one character past the previous match.
  for (auto at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(html.find("<style"), std::string::npos);
  EXPECT_EQ(html.find("style="), std::string::npos);
}

TEST(EmbeddedAssets, PageIconIsA128PixelPng) {
  const std::string png = serve(kIcon).body;
  // 24 bytes reach the end of the width and height fields read below.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The first chunk's type follows the 8-byte signature and the chunk's 4-byte length field.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // Big-endian 32-bit width, then height, each 0x80, that is 128.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x80\0\0\0\x80", 8));  // width, height
}

TEST(DefaultWindowIcon, IsA32PixelOpaqueRenderingOfTheIcon) {
  const platform::RgbaImage icon = default_window_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  // 32 × 32 pixels × 4 bytes = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Every fourth byte from index 3 is an alpha value, and each must be fully opaque.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
    ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;
  }
  // Returns the red, green and blue bytes of one pixel; for (15, 14) the offset is (14 × 32 + 15)
  // × 4 = 1852.
  auto pixel = [&](int x, int y) { return icon.rgba.subspan((y * 32 + x) * 4, 3); };
  // Black behind the rounded corners, dark navy inside the tile, a bright cube.
  const auto corner = pixel(0, 0);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 30);
  const auto tile = pixel(4, 16);
  EXPECT_GT(tile[2], tile[0]);
  EXPECT_LT(tile[0] + tile[1] + tile[2], 200);
  const auto cube = pixel(15, 14);
  EXPECT_GT(cube[0] + cube[1] + cube[2], 450);
}

}  // namespace
}  // namespace vantrel
