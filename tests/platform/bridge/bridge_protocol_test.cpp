/*
 * Tests the bridge protocol helpers used between page and program. They classify call origins
 * against the program's own schemes and fold names as ASCII whatever the locale. They generate
 * keys and compare them exactly, take command names from request paths, split off the `plugin:`
 * group, and read arguments from scheme bodies and message-channel calls with a nesting limit. The
 * tests also check that refusal texts stay short and valid UTF-8, that HTTP answers always carry
 * CORS headers, that message replies pick JSON, text or base64, and that event scripts carry
 * payloads as parseable JSON.
 */
#include "platform/bridge/bridge_protocol.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/bridge/call_args.h"

namespace platform::bridge {
namespace {

using nlohmann::json;

// The schemes the program serves itself, and the base address passed to classify_origin.
const std::vector<std::string> kOwnSchemes{"vantrel"};
constexpr std::string_view kBase = "vantrel://localhost/";

TEST(BridgeOrigin, OnlyTheProgramsOwnPageIsLocal) {
  struct Case {
    std::string address;
    bool local;
  };
  // Any host under an own scheme is local, and scheme and host compare without case. A page whose
  // path merely contains the base address, the opaque `null` origin and an empty string are all
  // remote.
  const Case cases[] = {
      {"vantrel://localhost", true},
      {"vantrel://localhost/index.html", true},
      {"VANTREL://LOCALHOST/", true},
      {"vantrel://other-host/", true},  // a scheme the program serves itself
      {"http://localhost", false},
      {"http://vantrel.localhost/", false},
      {"https://evil.example/vantrel://localhost/", false},
      {"null", false},
      {"", false},
      {"ipc://localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const CallOrigin origin = classify_origin(c.address, kBase, kOwnSchemes);
    EXPECT_EQ(origin.is_local(), c.local);
    // A remote origin keeps the address exactly as given, so refusals can name it.
    if (!c.local) {
      EXPECT_EQ(origin.url, c.address);
    }
  }
}

// GTK sets the user's locale at start-up. In a Turkish one the C library
// lower-cases "I" to a dotless i (0xFD in ISO-8859-9); the bridge's names and
// schemes are ASCII and must fold as ASCII. The locale is compiled into the
// test's own folder, so the machine's locales stay as they are.
TEST(BridgeCaseFolding, IsAsciiInATurkishLocale) {
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array.
  char pattern[] = "/tmp/vantrel-locale-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  // The folder is quoted for the shell and localedef's output is discarded. Only its exit status
  // matters.
  const std::string build = "localedef -i tr_TR -f ISO-8859-9 '" + folder + "/tr_TR.ISO-8859-9' >/dev/null 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << "localedef (Debian's locales) could not build tr_TR.ISO-8859-9";
  ::setenv("LOCPATH", folder.c_str(), 1);
  // LOCPATH points setlocale at the freshly built locale instead of the system's.
  ASSERT_NE(std::setlocale(LC_CTYPE, "tr_TR.ISO-8859-9"), nullptr);
  // If the locale folded `I` to `i`, the checks below would pass for the wrong reason.
  EXPECT_NE(std::tolower('I'), 'i');  // the trap is set

  // Header lookup, an own scheme in capitals and an upper-case content type must all still match
  // after folding.
  const Headers headers{{"ORIGIN", "vantrel://localhost"}};
  EXPECT_NE(find_header(headers, "origin"), nullptr);
  EXPECT_TRUE(classify_origin("IPC://localhost/", kBase, {"ipc"}).is_local());
  auto raw = read_arguments("APPLICATION/OCTET-STREAM", {1, 2});
  EXPECT_TRUE(raw.ok() && raw->raw_body) << (raw.ok() ? "read as JSON" : raw.error());

  // The C locale and environment are restored and the folder removed, so later tests run
  // unaffected.
  std::setlocale(LC_CTYPE, "C");
  ::unsetenv("LOCPATH");
  std::filesystem::remove_all(folder);
}

// Keys are 32 lowercase hex characters, and 64 in a row must all differ.
TEST(BridgeKey, FreshKeysAreLongAndDistinct) {
  std::set<std::string> keys;
  for (int i = 0; i < 64; ++i) {
    const std::string key = make_key();
    EXPECT_EQ(key.size(), 32U);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 64U);
}

TEST(BridgeKey, OnlyTheExactKeyMatches) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(key_matches(key, key));
  // An empty key, one a character short, one a character long, an all-zero key of the right
  // length, and the right key in upper-case hex are all wrong. The comparison is exact and does
  // not fold case.
  for (const std::string& wrong : {std::string(), key.substr(0, 31), key + "0", std::string(32, '0'),
                                   std::string("0123456789ABCDEF0123456789ABCDEF")}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(key_matches(key, wrong));
  }
  // A page that never got a key cannot call with an empty one.
  EXPECT_FALSE(key_matches("", ""));
}

TEST(BridgeCommand, NameFromThePathAndItsParts) {
  // The path loses its leading slash and is percent-decoded, so `%3A` and `%7C` become `:` and
  // `|`.
  EXPECT_EQ(command_from_path("/plugin%3Ahttp%7Cfetch_send"), "plugin:http|fetch_send");
  EXPECT_EQ(command_from_path("/get_background_mode"), "get_background_mode");
  // A malformed escape leaves the whole name undecoded rather than half-decoded.
  EXPECT_EQ(command_from_path("/bad%zzescape%4"), "bad%zzescape%4");

  struct Case {
    std::string command;
    bool extension;
    std::string group, name;
  };
  // Only the exact prefix `plugin:` marks an extension. The group runs to the first `|` and the
  // rest is the name, so `a|b|c` has the name `b|c`. Without `|` the name is empty.
  for (const Case& c :
       {Case{"plugin:http|fetch", true, "http", "fetch"}, Case{"plugin:app", true, "app", ""},
        Case{"plugin:a|b|c", true, "a", "b|c"}, Case{"shutdown_workstation", false, "", "shutdown_workstation"},
        Case{"plugin:|x", true, "", "x"}, Case{"Plugin:http|fetch", false, "", "Plugin:http|fetch"}}) {
    SCOPED_TRACE(c.command);
    const CommandName name = split_command(c.command);
    EXPECT_EQ(name.is_extension, c.extension);
    EXPECT_EQ(name.extension, c.group);
    EXPECT_EQ(name.name, c.name);
  }
}

// A JSON body fills `args`, an empty JSON body counts as `{}`, and a non-JSON type keeps the bytes
// unparsed as `raw_body`. A `; charset` parameter still counts as JSON.
TEST(BridgeArguments, JsonRawEmptyAndBroken) {
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  auto json_args = read_arguments("application/json", bytes(R"({"enabled":true})"));
  ASSERT_TRUE(json_args.ok());
  EXPECT_EQ(json_args->args, json({{"enabled", true}}));
  EXPECT_FALSE(json_args->raw_body);

  auto empty = read_arguments("application/json", {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->args, json::object());

  const std::vector<std::uint8_t> raw{0x00, 0xff, '{'};
  auto raw_args = read_arguments("application/octet-stream", raw);
  ASSERT_TRUE(raw_args.ok());
  ASSERT_TRUE(raw_args->raw_body);
  EXPECT_EQ(*raw_args->raw_body, raw);

  auto broken = read_arguments("application/json; charset=utf-8", bytes("{\"a\":"));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "invalid JSON in the command's arguments");
}

// Deep values would overflow the main thread's stack wherever they are
// copied or written out, so both channels refuse them while reading.
TEST(BridgeArguments, NestingIsLimitedOnBothChannels) {
  // The outer object is one level and the payload adds depth - 1 arrays. For example, nested(512)
  // is 1 + 511 = 512 levels, the most accepted, and nested(513) is the first refused.
  const auto nested = [](std::size_t depth, std::string_view inner = "") {
    return R"({"event":"x","payload":)" + std::string(depth - 1, '[') + std::string(inner) +
           std::string(depth - 1, ']') + "}";
  };
  const std::string refusal = "JSON nested deeper than 512 levels is not accepted in the command's arguments";
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {nested(512), true},
      {nested(513), false},
      {nested(50000), false},
      // Brackets inside strings are text, not nesting.
      {nested(2, "\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\""), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto by_scheme = read_arguments("application/json", std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
    // On the message channel the same text arrives as the `json` field. The envelope reads, and
    // only the call's arguments carry the refusal.
    auto by_message = read_message_call(json{{"cmd", "plugin:event|emit"}, {"key", "k"}, {"json", c.text}});
    ASSERT_TRUE(by_message.ok());
    EXPECT_EQ(by_scheme.ok(), c.accepted);
    EXPECT_EQ(by_message->arguments.ok(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(by_scheme.error(), refusal);
      EXPECT_EQ(by_message->arguments.error(), refusal);
    }
  }
  // A deep message envelope is malformed as a whole.
  EXPECT_FALSE(
      parse_message_call(R"({"cmd":"x","key":"k","headers":)" + std::string(600, '[') + std::string(600, ']') + "}")
          .ok());
}

// A refusal repeats at most a short prefix of what the page sent, cut
// between characters, whatever the size of the call.
TEST(BridgeRefusals, RepeatOnlyAShortPrefixOfThePagesText) {
  // A 100000-character name, and a string whose two-byte character starts at byte 79, test that a
  // refusal is cut short and never inside a character.
  const std::string long_name = "plugin:fs|" + std::string(100000, 'x');
  const std::string umlauts = std::string(79, 'a') + "\xC3\xA4" + std::string(100000, 'b');
  const json args{{"rid", umlauts}};
  CallArgs in("fetch", args);
  // `rid` holds a string, so reading it as an id fails and records a refusal that quotes the
  // value.
  in.id("rid");
  ASSERT_FALSE(in.ok());
  const struct {
    std::string refusal;
    std::string start;
  } cases[] = {
      {not_found_text(long_name), "Command plugin:fs|xxx"},
      {not_allowed_text(long_name), "Command plugin:fs|xxx"},
      {in.failure().text, "invalid args `rid` for command `fetch`: invalid type: string \"aaa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal.substr(0, 60));
    EXPECT_TRUE(c.refusal.starts_with(c.start));
    // Each refusal stays under 250 bytes and is valid UTF-8, so the cut falls between characters.
    EXPECT_LT(c.refusal.size(), 250u);
    EXPECT_TRUE(is_well_formed_utf8(c.refusal));
  }
  EXPECT_EQ(not_found_text("plugin:fs|write_text_file"), "Command plugin:fs|write_text_file not found");
}

// Looks up a header on an HttpAnswer, using find_header's matching.
const std::string* header(const HttpAnswer& answer, std::string_view name) { return find_header(answer.headers, name); }

// A JSON result gives 200 with `application/json`, bytes give 200 with `application/octet-stream`,
// and an Error gives 400 with plain text. Every answer carries the allow-origin and expose-headers
// CORS headers, looked up here in both lower and mixed case.
TEST(BridgeAnswer, EveryAnswerCarriesCorsHeaders) {
  struct Case {
    Answer answer;
    int status;
    std::string content_type;
    std::string body;
  };
  const Case cases[] = {
      {Answer(json("1.0.10")), 200, "application/json", "\"1.0.10\""},
      {Answer(json(nullptr)), 200, "application/json", "null"},
      {Answer(std::vector<std::uint8_t>{'a', 0, 'b'}), 200, "application/octet-stream", std::string("a\0b", 3)},
      {Answer(Error{"Command x not found"}), 400, "text/plain; charset=utf-8", "Command x not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const HttpAnswer answer = http_answer(c.answer, "vantrel://localhost");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_type, c.content_type);
    EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), c.body);
    ASSERT_NE(header(answer, "access-control-allow-origin"), nullptr);
    EXPECT_EQ(*header(answer, "Access-Control-Allow-Origin"), "vantrel://localhost");
    ASSERT_NE(header(answer, "Access-Control-Expose-Headers"), nullptr);
    EXPECT_EQ(*header(answer, "Access-Control-Expose-Headers"), "Content-Type");
    ASSERT_NE(header(answer, "Content-Type"), nullptr);
  }
  // With no origin given, the answer allows any origin.
  EXPECT_EQ(*header(http_answer(Answer(json(1)), ""), "Access-Control-Allow-Origin"), "*");
}

TEST(BridgeAnswer, TextThatIsNotUtf8StillAnswers) {
  // A privileged run's standard output is not always valid UTF-8.
  const HttpAnswer answer = http_answer(Answer(json(std::string("ok \xff"))), "*");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body.begin(), answer.body.end()), json("ok \xEF\xBF\xBD"));
}

TEST(BridgeMessages, EveryByteSurvivesTheTextForm) {
  std::vector<std::uint8_t> all(256);
  // The characters U+0000 to U+00FF in UTF-8, as the page's string arrives.
  std::string text;
  // Code points above 0x7F are written as two bytes, 0xC0 | (c >> 6) and then 0x80 | (c & 0x3F).
  // For example, 0xE9 becomes 0xC3 0xA9, and bytes_from_text must turn it back into the single
  // byte 0xE9.
  for (unsigned c = 0; c < 256; ++c) {
    all[c] = static_cast<std::uint8_t>(c);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  EXPECT_EQ(bytes_from_text(text), all);
  EXPECT_EQ(bytes_from_text(""), std::vector<std::uint8_t>{});

  // Characters past U+00FF and broken UTF-8 are no bytes.
  for (const char* bad : {"\xC4\x80", "\xE2\x82\xAC", "\xC3", "\xC3\x41", "\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(bytes_from_text(bad).has_value());
  }

  // Wherever a character beyond ASCII stands in a run of ASCII, good or bad.
  for (std::size_t before = 0; before < 18; ++before) {
    SCOPED_TRACE(before);
    const std::string ascii(before, 'a');
    std::vector<std::uint8_t> expected(ascii.begin(), ascii.end());
    expected.push_back(0xE4);
    expected.insert(expected.end(), 9, 'b');
    EXPECT_EQ(bytes_from_text(ascii + "\xC3\xA4" + std::string(9, 'b')), expected);
    for (const char* bad : {"\xC4\x80", "\xC3",
                            "\xC3\x41"
                            "bbbbbbbbb",
                            "\x80"
                            "bbbbbbbbb"}) {
      EXPECT_FALSE(bytes_from_text(ascii + bad).has_value());
    }
  }
}

TEST(BridgeMessages, MessageChannelCallsAndReplies) {
  auto call = read_message_call(json::parse(R"({"cmd":"plugin:fs|write_text_file","key":"k",
      "headers":{"path":"%2Ftmp%2Fx"},"bytes":"hi\u00ff"})"));
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->command, "plugin:fs|write_text_file");
  EXPECT_EQ(call->key, "k");
  ASSERT_NE(find_header(call->headers, "path"), nullptr);
  EXPECT_EQ(*call->arguments->raw_body, (std::vector<std::uint8_t>{'h', 'i', 0xFF}));

  auto json_call = read_message_call(json::parse(R"({"cmd":"x","key":"k","json":"{\"a\":1}"})"));
  ASSERT_TRUE(json_call.ok());
  EXPECT_EQ(json_call->arguments->args, json({{"a", 1}}));

  // Arguments that do not read are the call's refusal, answered like any other.
  auto broken = read_message_call(json::parse(R"({"cmd":"x","key":"k","json":"{"})"));
  ASSERT_TRUE(broken.ok());
  EXPECT_EQ(broken->arguments.error(), "invalid JSON in the command's arguments");

  // Refused envelopes: a non-object, a missing key, a non-string command, `bytes` that is not a
  // string or holds a character above U+00FF, a non-string header value, a NUL in the command or a
  // header, and an unexpected extra field.
  for (const char* bad : {R"([])", R"({"cmd":"x"})", R"({"cmd":1,"key":"k"})", R"({"cmd":"x","key":"k","bytes":[1]})",
                          R"({"cmd":"x","key":"k","bytes":"\u0100"})", R"({"cmd":"x","key":"k","headers":{"a":1}})",
                          R"({"cmd":"x\u0000y","key":"k"})", R"({"cmd":"x","key":"k","headers":{"path":"/a\u0000b"}})",
                          R"({"cmd":"x","key":"k","json":"{}","extra":[]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_message_call(json::parse(bad)).ok());
  }

  using Kind = MessageReply::Kind;
  using Bytes = std::vector<std::uint8_t>;
  auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  // A JSON result gives Json, and an Error gives Failure with its text repaired to valid UTF-8.
  // Bytes that are valid UTF-8 (including empty ones) go out as Text in `bytes`; anything else is
  // base64 in `text`. For example, 0x61 0xE9 0x01 encodes to `YekB`.
  const struct {
    Answer answer;
    Kind kind;
    std::string text;
    Bytes bytes;
  } replies[] = {
      {Answer(json(true)), Kind::Json, "true", {}},
      {Answer(Error{"nein"}), Kind::Failure, "nein", {}},
      {Answer(Error{"bad \xff"}), Kind::Failure, "bad \xEF\xBF\xBD", {}},  // the page gets valid UTF-8
      // Bytes that are UTF-8 go as they are, flag byte and all; any others as base64.
      {Answer(bytes(std::string("data: {\"a\":\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"}\n\n\0", 26))), Kind::Text, "",
       bytes(std::string("data: {\"a\":\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"}\n\n\0", 26))},
      {Answer(Bytes{}), Kind::Text, "", {}},
      {Answer(Bytes{'a', 0xE9, 1}), Kind::Base64, "YekB", {}},
      {Answer(Bytes{0xE2, 0x82}), Kind::Base64, "4oI=", {}},                  // a character cut at the piece's end
      {Answer(Bytes{0xC0, 0x80}), Kind::Base64, "wIA=", {}},                  // overlong NUL
      {Answer(Bytes{0xED, 0xA0, 0x80}), Kind::Base64, "7aCA", {}},            // a surrogate
      {Answer(Bytes{0xF4, 0x90, 0x80, 0x80}), Kind::Base64, "9JCAgA==", {}},  // past U+10FFFF
      {Answer(Bytes{'x', 'y', 'z', 'w', 'v', 'u', 't', 's', 0xFF}), Kind::Base64, "eHl6d3Z1dHP/", {}},
  };
  for (const auto& r : replies) {
    SCOPED_TRACE(r.text);
    const MessageReply reply = message_reply(r.answer);
    EXPECT_EQ(reply.kind, r.kind);
    EXPECT_EQ(reply.text, r.text);
    EXPECT_EQ(reply.bytes, r.bytes);
  }
}

// The payload holds characters that could close a script tag or break a JavaScript string. Reading
// the script back as JSON must still give the original payload.
TEST(BridgeScripts, EventPayloadArrivesAsJsonWhateverItHolds) {
  const json payload = {{"text", "</script><b>\u2028\"'`${x}"}, {"n", 1}};
  const std::string script = event_script(7, "workstation-tray-error", 3, payload);
  const std::string prefix = "window.__vantrelIpc.dispatch(7, ";
  ASSERT_TRUE(script.starts_with(prefix));
  ASSERT_TRUE(script.ends_with(");"));
  // Strips `window.__vantrelIpc.dispatch(7, ` and the trailing `);`, which leaves the message
  // object.
  const json message = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
  EXPECT_EQ(message, json({{"event", "workstation-tray-error"}, {"id", 3}, {"payload", payload}}));
}

}  // namespace
}  // namespace platform::bridge
