// Serving the page script: Brotli decompression plus the response, per request.
// Reference: copying the same bytes from an uncompressed table, the cheapest
// possible answer.

#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context/built_in_config.h"
#include "context/embedded_assets.h"
#include "platform/assets/asset_server.h"

namespace {

// Built on first call and then kept in a function-local static, so every timed iteration reads the
// same policy and none of the loops pays to build it.
const platform::AssetServerPolicy& policy() {
  static const platform::AssetServerPolicy p = vantrel::security_section().asset_server_policy();
  return p;
}

// The embedded table is copied into a static on first use, which keeps its construction out of the
// measured loops.
const platform::PageAssetTable& embedded() {
  static const platform::PageAssetTable table = vantrel::embedded_page_assets();
  return table;
}

// A script-like text of the finished page script's size (132,185 bytes),
// compressed the way the build compresses.
struct FullSizeScript {
  // Uncompressed script text; the reference benchmark copies exactly these bytes.
  std::string text;
  std::vector<std::uint8_t> brotli;
  // Holds only one entry, PAGE_SCRIPT mapped to the compressed bytes.
  platform::PageAssetTable table;

  FullSizeScript() {
    std::uint32_t seed = 12345;
    // Each call advances the seed with a fixed multiply-add that wraps modulo 2^32; starting from
    // 12345, every run builds the same text and so the same compressed size.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    auto word = [&] {
      std::string w;
      // Picks five characters from the 36-character alphabet; the index is taken modulo 36, so it
      // never reaches the literal's terminating zero.
      for (int i = 0; i < 5; ++i) w += "abcdefghijklmnopqrstuvwxyz0123456789"[next() % 36];
      return w;
    };
    // Identifiers and texts varied enough that it compresses almost as poorly
    // as a real bundle (about 5.6 : 1 here, 4 : 1 there).
    while (text.size() < 132'185) {
      const std::string id = word();
      text += "const " + id + " = requireElement(\"view-" + word() + "\");\n" + id + ".textContent = \"Status " +
              std::to_string(next() % 90000) + " " + word() + "\";\n";
    }
    // The loop stops only after passing the target, overshooting by up to one line, so the text is
    // cut back to exactly 132,185 bytes.
    text.resize(132'185);
    // The buffer is sized to the encoder's worst-case bound, and that capacity is passed in
    // through size; the encoder replaces size with the real output length, which is then used to
    // shrink the vector.
    brotli.resize(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = brotli.size();
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, brotli.data());
    brotli.resize(size);
    table.add(PAGE_SCRIPT, brotli);
  }
};

// The max-quality compression runs once per process; BM_ServeFullSizeScript calls this before its
// loop, so the cost lands outside the timing.
const FullSizeScript& full_size() {
  static const FullSizeScript script;
  return script;
}

// Times serve_asset through the given table; bytes keeps the last body's size, so the throughput
// figure assumes every response has the same body.
void serve(benchmark::State& state, const platform::PageAssetTable& table, const char* path) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto response = platform::serve_asset(table, path, policy());
    bytes = response->body.size();
    benchmark::DoNotOptimize(response);
  }
  // For example, 1,000 iterations of a 132,185-byte body report 132,185,000 bytes processed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["body_bytes"] = static_cast<double>(bytes);
}

void BM_ServeEmbeddedScript(benchmark::State& state) { serve(state, embedded(), PAGE_SCRIPT); }

void BM_ServeEmbeddedDocument(benchmark::State& state) { serve(state, embedded(), "/"); }

void BM_ServeFullSizeScript(benchmark::State& state) {
  // Sets the compressed size beside the body_bytes counter from serve, so the report shows stored
  // size next to served size.
  state.counters["stored_bytes"] = static_cast<double>(full_size().brotli.size());
  serve(state, full_size().table, PAGE_SCRIPT);
}

void BM_ReferenceCopyFullSizeScript(benchmark::State& state) {
  const std::string& text = full_size().text;
  for (auto _ : state) {
    // The baseline does no lookup and no decompression, only one allocation and copy of the
    // finished text per iteration.
    std::string body = text;
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ServeEmbeddedScript);
BENCHMARK(BM_ServeEmbeddedDocument);
BENCHMARK(BM_ServeFullSizeScript);
BENCHMARK(BM_ReferenceCopyFullSizeScript);

}  // namespace
