// The writer's raw bytes read from the script message as the page posts
// them: a string of one character per byte, long enough to be read in pieces.

#include "platform/desktop/message_envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/gobject_ptr.h"

namespace {

using platform::GObjectPtr;

class MessageEnvelopeTest : public ::testing::Test {
 protected:
  // The message with a bytes string made by `make` (a script expression of n).
  platform::Result<platform::bridge::MessageCall> read(const std::string& make, std::size_t n) {
    const std::string script =
        "((n) => ({cmd: 'plugin:fs|write_text_file', key: '0123456789abcdef0123456789abcdef',"
        " headers: {path: '%2Ftmp%2Fa', options: '{}'}, bytes: " +
        make + "}))(" + std::to_string(n) + ")";
    auto message = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context_.get(), script.c_str(), -1));
    return platform::bridge::read_message_envelope(message.get());
  }

  GObjectPtr<JSCContext> context_ = GObjectPtr<JSCContext>::adopt(jsc_context_new());
};

// Every byte value, NUL included, at every place of a string n long.
const char* const kAllBytes = "Array.from({length: n}, (_, i) => String.fromCharCode((i * 7) % 256)).join('')";

std::vector<std::uint8_t> all_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 7) % 256);
  return out;
}

TEST_F(MessageEnvelopeTest, BytesOfAnyLengthArriveExactly) {
  for (const std::size_t n : {0UL, 1UL, 16383UL, 16384UL, 16385UL, 50000UL}) {
    SCOPED_TRACE(n);
    auto call = read(kAllBytes, n);
    ASSERT_TRUE(call) << call.error();
    ASSERT_TRUE(call->arguments);
    ASSERT_TRUE(call->arguments->raw_body);
    EXPECT_EQ(*call->arguments->raw_body, all_bytes(n));
  }
}

TEST_F(MessageEnvelopeTest, ACharacterPastOneByteIsRefusedWhereverItStands) {
  // A character past U+00FF (or half of a pair) first, within, last, past a piece.
  for (const std::size_t at : {0UL, 100UL, 16384UL, 40000UL, 49999UL}) {
    SCOPED_TRACE(at);
    for (const char* odd : {"\\u0100", "\\u20ac", "\\ud83d\\ude00", "\\ud83d"}) {
      const std::string make = std::string(kAllBytes) + ".slice(0, " + std::to_string(at) + ") + '" + odd + "' + " +
                               kAllBytes + ".slice(" + std::to_string(at) + " + 1)";
      EXPECT_FALSE(read(make, 50000)) << odd;
    }
  }
}

}  // namespace
