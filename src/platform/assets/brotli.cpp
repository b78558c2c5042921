/*
 * Decodes one complete Brotli stream held in memory into a string in a single call. The whole
 * input is handed to the decoder at once, and each pass drains whatever output the decoder holds.
 * The final result then gives the bytes, or a truncation, trailing-data or corruption failure.
 */
#include "platform/assets/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace platform {

namespace {
// Lets unique_ptr free the decoder on every return path, failures included.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
}  // namespace

Result<std::string> decompress_brotli(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return fail("cannot create a Brotli decoder");

  std::string out;
  // A first guess only: 1,000 compressed bytes reserve 4,000, and larger output simply grows the
  // string.
  out.reserve(compressed.size() * 4);
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  for (;;) {
    // Output is taken straight from the decoder's window: one copy, no
    // zero-filled buffer that would be grown and copied again.
    std::size_t available_out = 0;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t size = 0;
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
      out.append(reinterpret_cast<const char*>(chunk), size);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return fail("Brotli stream followed by extra data");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      // All input was given in the first pass, so a request for more means the stream ends too
      // early.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return fail("Brotli stream is truncated");
      case BROTLI_DECODER_RESULT_ERROR: break;
    }
    return fail(std::string("Brotli stream is corrupt: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
}

}  // namespace platform
