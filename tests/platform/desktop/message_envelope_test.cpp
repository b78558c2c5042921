// A script message read as the bridge reads it: the key before anything
// else, then the writer's raw bytes, a string of one character per byte.

#include "platform/desktop/message_envelope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/desktop/gobject_ptr.h"

namespace {

using platform::GObjectPtr;

class MessageEnvelopeTest : public ::testing::Test {
 protected:
  // The message with a bytes string made by `make` (a script expression of n).
  platform::Result<platform::bridge::MessageCall> read(const std::string& make, std::size_t n,
                                                       std::size_t max_raw_bytes = platform::bridge::kMaxRawArguments) {
    const std::string script =
        "((n) => ({cmd: 'plugin:fs|write_text_file', key: '0123456789abcdef0123456789abcdef',"
        " headers: {path: '%2Ftmp%2Fa', options: '{}'}, bytes: " +
        make + "}))(" + std::to_string(n) + ")";
    auto message = evaluate(script);
    return platform::bridge::read_message_envelope(message.get(), max_raw_bytes);
  }

  GObjectPtr<JSCValue> evaluate(const std::string& script) {
    return GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context_.get(), script.c_str(), -1));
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

// Raw bytes past the bound are not copied: the call is refused with its text.
TEST_F(MessageEnvelopeTest, RawBytesPastTheBoundAreRefusedUncopied) {
  auto within = read(kAllBytes, 1000, 1000);
  ASSERT_TRUE(within) << within.error();
  ASSERT_TRUE(within->arguments) << within->arguments.error();
  EXPECT_EQ(within->arguments->raw_body, all_bytes(1000));

  auto past = read(kAllBytes, 1001, 1000);
  ASSERT_TRUE(past) << past.error();
  ASSERT_FALSE(past->arguments);
  EXPECT_EQ(past->arguments.error(), "raw arguments longer than 1000 bytes are not accepted");
}

// The bytes are the engine's own reading of the string: whatever scripts
// have done to the strings' methods in the message's context takes no part.
TEST_F(MessageEnvelopeTest, ReplacedStringMethodsDoNotChangeTheBytes) {
  evaluate(
      "String.prototype.substring = function () { return 'x'; };"
      "String.prototype.slice = function () { return 'x'; };"
      "String.prototype.charCodeAt = function () { return 120; };");
  for (const std::size_t n : {0UL, 5UL, 40000UL}) {
    SCOPED_TRACE(n);
    auto call = read(kAllBytes, n);
    ASSERT_TRUE(call) << call.error();
    ASSERT_TRUE(call->arguments) << call->arguments.error();
    EXPECT_EQ(call->arguments->raw_body, all_bytes(n));
  }
}

// The key is read before anything else of the message and alone: getters
// standing for the other fields never run, so a message with a wrong key
// costs nothing of what it carries. Only a text of a key's length is a key.
TEST_F(MessageEnvelopeTest, TheKeyIsReadAloneAndFirst) {
  evaluate(
      "var touched = 0;"
      "var message = {key: 'abc'};"
      "for (const name of ['cmd', 'headers', 'json', 'bytes'])"
      "  Object.defineProperty(message, name, {enumerable: true, get() { touched += 1; return 'x'; }});");
  const auto key = platform::bridge::read_message_key(evaluate("message").get());
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, "abc");
  EXPECT_EQ(jsc_value_to_int32(evaluate("touched").get()), 0);

  const std::string longest(platform::bridge::kMaxKeyLength, 'k');
  for (const auto& [name, script, expected] :
       std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>{
           {"longest key", "({key: '" + longest + "'})", longest},
           {"one character longer", "({key: '" + longest + "k'})", std::nullopt},
           {"huge key", "({key: 'k'.repeat(1 << 24)})", std::nullopt},
           {"a number", "({key: 12})", std::nullopt},
           {"a String object", "({key: new String('abc')})", std::nullopt},
           {"no key", "({cmd: 'x'})", std::nullopt},
           {"an array", "(['abc'])", std::nullopt},
           {"a text", "('abc')", std::nullopt},
       }) {
    EXPECT_EQ(platform::bridge::read_message_key(evaluate(script).get()), expected) << name;
  }
}

}  // namespace
