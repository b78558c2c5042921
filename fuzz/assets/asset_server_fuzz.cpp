// Request path normalisation and the policy rewrite. Input: a request path,
// a NUL byte, then a policy text.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_server.h"

namespace {

// The only global script hash the table carries; the script-src check below requires this exact
// word in every HTML answer's policy.
constexpr std::string_view kHash = "'sha256-fuzz='";

// Brotli at quality 1: the buffer is sized to the encoder's worst case plus slack, and size goes
// in as its capacity and comes back as the bytes written, which the resize keeps.
std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Both placeholders sit in each test document, and the checks below require neither to survive
// serving.
const platform::NoncePlaceholders kPlaceholders{"__SCRIPT_NONCE__", "__STYLE_NONCE__"};

// Builds the table once, on first call, and reuses it for every input.
const platform::PageAssetTable& table() {
  // A deque because emplace_back never relocates earlier elements, so each buffer handed to add
  // keeps its address for the life of the program.
  static std::deque<std::vector<std::uint8_t>> storage;
  static const platform::PageAssetTable t = [] {
    platform::PageAssetTable t;
    const std::string document =
        "<script nonce=\"" + kPlaceholders.script + "\"></script><style nonce=\"" + kPlaceholders.style + "\"></style>";
    // Three HTML documents carrying the placeholders, one script, and a path named by a multibyte
    // UTF-8 sequence.
    for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{{"/index.html", document},
                                                                                     {"/a.js", "x"},
                                                                                     {"/b.html", document},
                                                                                     {"/d/index.html", document},
                                                                                     {"/\xEF\xBF\xBD", "r"}}) {
      t.add(path, storage.emplace_back(compress(body)));
    }
    t.add_global_hash({platform::CspHashKind::Script, std::string(kHash)});
    return t;
  }();
  return t;
}

// Lead byte gives the sequence length: below 0x80 one byte, C2 to DF two, E0 to EF three, F0 to F4
// four; continuation bytes, C0, C1 and F5 and above are rejected.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    // A sequence that runs past the end is invalid.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    const auto c1 = static_cast<unsigned char>(n > 1 ? s[i + 1] : 0);
    // Rejects overlong three- and four-byte forms, surrogates and code points above U+10FFFF by
    // their second byte; for example ED A0 80 fails because A0 is above 9F.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) {
      return false;
    }
    i += n;
  }
  return true;
}

// Never yields an empty word: "  a\tb " gives "a" and "b"; the min turns npos into the end for a
// final word with no trailing whitespace.
std::vector<std::string_view> split_words(std::string_view s) {
  constexpr std::string_view kWhitespace = " \t\n\f\r";
  std::vector<std::string_view> words;
  for (auto at = s.find_first_not_of(kWhitespace); at != std::string_view::npos;
       at = s.find_first_not_of(kWhitespace, at)) {
    const auto end = std::min(s.find_first_of(kWhitespace, at), s.size());
    words.push_back(s.substr(at, end - at));
    at = end;
  }
  return words;
}

// Directive names are case-insensitive.
bool is_script_src(std::string_view name) {
  // Only the name's ASCII capitals are folded, and lengths must match, so "SCRIPT-SRC" passes
  // while "script-srcs" does not.
  return std::ranges::equal(name, std::string_view("script-src"),
                            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first NUL splits path from policy; with no NUL the whole input is the path and the policy
  // is empty, e.g. "/a.js\0x" gives "/a.js" and "x".
  const auto split = input.find('\0');
  const std::string_view path = input.substr(0, split);
  const std::string policy(split == std::string_view::npos ? "" : input.substr(split + 1));

  // Whatever bytes the request path holds, its normalised form must be valid UTF-8.
  check(valid_utf8(platform::normalize_asset_path(path)));

  // The callback returns 1 first, which is why the check below looks for 'nonce-1'.
  std::uint64_t nonce = 1;
  const auto answer = platform::serve_asset(
      table(), path,
      platform::AssetServerPolicy{.csp = policy, .unmodified_directives = {}, .nonce_placeholders = kPlaceholders},
      [&] { return nonce++; });
  // Any path, even one not in the table, must give an ok answer.
  check(answer.ok());
  // Judged on the answered path, not the requested one.
  const bool html = answer->path.ends_with(".html");
  check(html == answer->content_security_policy.has_value());
  if (!html) return 0;

  // Every placeholder became a nonce and script-src admits 'self', the nonce
  // and the hash, whatever the configured policy said.
  check(answer->body.find(kPlaceholders.script) == std::string::npos);
  check(answer->body.find(kPlaceholders.style) == std::string::npos);
  // Directives split as CSP splits them: at ";", words at ASCII whitespace.
  bool found = false;
  std::string_view rest = *answer->content_security_policy;
  // Only the first script-src directive is checked; found ends the loop.
  while (!rest.empty() && !found) {
    const auto end = std::min(rest.find(';'), rest.size());
    const std::vector<std::string_view> words = split_words(rest.substr(0, end));
    // The min empties rest after a last directive with no ";".
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // Empty directives, as between ";;", are skipped.
    if (words.empty() || !is_script_src(words[0])) continue;
    found = true;
    bool self = false, hash = false, script_nonce = false;
    for (std::string_view word : words) {
      self |= word == "'self'";
      hash |= word == kHash;
      script_nonce |= word == "'nonce-1'";
    }
    check(self && hash && script_nonce);
  }
  // An HTML answer's policy must contain a script-src even when the configured policy had none.
  check(found);
  return 0;
}
