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

// Of a message whose key passed, only the name is read before the call is
// admitted: getters standing for the other fields never run.
TEST_F(MessageEnvelopeTest, TheNameIsReadBeforeAnythingTheCallCarries) {
  evaluate(
      "var touched = 0;"
      "var message = {key: 'abc', cmd: 'plugin:app|version'};"
      "for (const name of ['headers', 'json', 'bytes'])"
      "  Object.defineProperty(message, name, {enumerable: true, get() { touched += 1; return undefined; }});");
  const auto command = platform::bridge::read_message_command(evaluate("message").get());
  ASSERT_TRUE(command);
  ASSERT_TRUE(*command);
  EXPECT_EQ(**command, "plugin:app|version");
  EXPECT_EQ(jsc_value_to_int32(evaluate("touched").get()), 0);

  const std::string longest(platform::bridge::kMaxCommandLength, 'c');
  EXPECT_EQ(**platform::bridge::read_message_command(evaluate("({cmd: '" + longest + "'})").get()), longest);
  const auto too_long = platform::bridge::read_message_command(evaluate("({cmd: '" + longest + "c'})").get());
  ASSERT_TRUE(too_long);
  EXPECT_EQ(too_long->error(), "a command name longer than 256 characters is not accepted");
  for (const char* malformed : {"({cmd: 1})", "({})", "({cmd: 'x', extra: 1})", "({cmd: 'x\\u0000y'})"}) {
    EXPECT_FALSE(platform::bridge::read_message_command(evaluate(malformed).get())) << malformed;
  }
}

// A lone surrogate anywhere in a text refuses it: the engine's UTF-8 form of
// it would stop there, and the cut text name another file or command.
TEST_F(MessageEnvelopeTest, TextsWithALoneSurrogateAreRefusedNotCut) {
  const std::string key = "key: '0123456789abcdef0123456789abcdef'";
  struct Case {
    std::string message;
    std::string refusal;  // empty: no key (dropped)
  };
  const Case cases[] = {
      {"({" + key + ", cmd: 'plugin:app|version\\ud800garbage'})", "the command name"},
      {"({" + key + ", cmd: 'x', json: '{}\\udc00{\"a\":1}'})", "the JSON text of the arguments"},
      {"({" + key + ", cmd: 'x', json: '{}\\ud83d'})", "the JSON text of the arguments"},
      {"({" + key + ", cmd: 'x', headers: {path: 'pre\\ud800post.txt'}, bytes: ''})", "the header `path`"},
      {"({" + key + ", cmd: 'x', headers: {options: '{}\\ud800{}'}, bytes: ''})", "the header `options`"},
      {"({key: '0123456789abcdef\\ud800junk', cmd: 'x'})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto message = evaluate(c.message);
    if (c.refusal.empty()) {
      EXPECT_FALSE(platform::bridge::read_message_key(message.get()));
      continue;
    }
    auto command = platform::bridge::read_message_command(message.get());
    ASSERT_TRUE(command);
    const std::string text =
        c.refusal + " is not well-formed UTF-16 text (it holds a lone surrogate) and is not accepted";
    if (!*command) {
      EXPECT_EQ(command->error(), text);
      continue;
    }
    auto input = platform::bridge::read_message_input(message.get());
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error(), text);
  }
  // Whole pairs and texts beyond the BMP are taken as they are.
  auto whole = platform::bridge::read_message_input(
      evaluate("({" + key + ", cmd: 'x', headers: {path: 'a\\ud83d\\ude00b'}, json: '{\"t\":\"\\ud83d\\ude00\"}'})")
          .get());
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->headers.at(0).second,
            "a\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(whole->arguments.args["t"], "\xF0\x9F\x98\x80");
}

// JSON arguments and headers past their bound are refused before they are
// copied; at the bound they are read.
TEST_F(MessageEnvelopeTest, JsonAndHeadersPastTheirBoundAreRefused) {
  const platform::bridge::MessageBounds bounds{1000, 100};
  const auto input = [&](const std::string& fields) {
    return platform::bridge::read_message_input(evaluate("({cmd: 'x', " + fields + "})").get(), bounds);
  };
  EXPECT_TRUE(input("json: '[' + '0,'.repeat(48) + '0]'"));  // 99 bytes
  EXPECT_EQ(input("json: '[' + '0,'.repeat(49) + '0]'").error(),
            "JSON arguments longer than 100 bytes are not accepted (large data travels as raw arguments)");
  // Two bytes of UTF-8 a character: 60 characters are 120 bytes.
  EXPECT_EQ(input("json: '\"' + '\\u00e4'.repeat(60) + '\"'").error(),
            "JSON arguments longer than 100 bytes are not accepted (large data travels as raw arguments)");
  EXPECT_TRUE(input("headers: {path: 'p'.repeat(46), options: 'o'.repeat(43)}"));  // 100 with the names
  EXPECT_EQ(input("headers: {path: 'p'.repeat(46), options: 'o'.repeat(44)}").error(),
            "headers longer than 100 bytes together are not accepted");
}

}  // namespace
