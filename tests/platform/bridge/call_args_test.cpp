/*
 * Tests a reader of one command's JSON arguments. Each typed read (text, flag, id, object and the
 * optional forms) returns a value. On a missing or ill-typed argument it records a refusal naming
 * the argument and the command, and reads after that return empty values. Only the first refusal
 * is kept, so a caller can read everything and check the reader once at the end. Nested readers
 * report into the parent call under dotted keys, the refusals come in the two wordings of Texts,
 * and a separate parser takes page JSON only up to a nesting limit.
 */
#include "platform/bridge/call_args.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using nlohmann::json;
using Texts = CallArgs::Texts;

// Reads `action`, `unit` (texts), `enabled` (a flag) and `rid` (an id) in that
// order and answers the refusal, or "ok".
std::string read_all(const json& args, Texts texts) {
  // read_all reads all four arguments without checking in between, so each refusal below shows
  // that the first failing read is the one kept.
  CallArgs in("cmd", args, texts);
  const std::string action = in.text("action"), unit = in.text("unit");
  const bool enabled = in.flag("enabled");
  // The caller supplies the expected-type wording for an id, so it must match the Texts style: it
  // ends the refusal, as "expected a u64" for Described.
  const std::uint64_t rid = in.id("rid", texts == Texts::Brief ? "a non-negative integer" : "a u64");
  // A false reader means some read failed, and failure().text holds the first refusal.
  if (!in) return in.failure().text;
  // Reached only when all reads succeed: start, the unit text, 1 for true and 7 joined together.
  EXPECT_EQ(action + unit + (enabled ? "1" : "0") + std::to_string(rid), "startvantrel.service17");
  return "ok";
}

TEST(CallArgs, RefusalsNameTheFirstArgumentThatFails) {
  // The extra key `other` shows that keys nobody reads are not refused.
  const json good = {{"action", "start"}, {"unit", "vantrel.service"}, {"enabled", true}, {"rid", 7}, {"other", 1}};
  const auto with = [&](const char* key, json value) {
    json args = good;
    // A discarded value marks the key for removal; any other value replaces it, and a null stays
    // as a present null.
    if (value.is_discarded())
      args.erase(key);
    else
      args[key] = std::move(value);
    return args;
  };
  const json gone = json(json::value_t::discarded);
  // Described refusals name what was found and what was expected. Brief ones say only "missing
  // value" or "expected ...", and a null counts as missing in Brief but as a wrong type in
  // Described.
  const struct {
    json args;
    Texts texts;
    std::string answer;
  } cases[] = {
      {good, Texts::Described, "ok"},
      {good, Texts::Brief, "ok"},
      {json::array(), Texts::Described,
       "invalid args `action` for command `cmd`: command cmd missing required key action"},
      {with("action", gone), Texts::Described,
       "invalid args `action` for command `cmd`: command cmd missing required key action"},
      {with("unit", gone), Texts::Brief, "invalid args `unit` for command `cmd`: missing value"},
      {with("unit", nullptr), Texts::Described,
       "invalid args `unit` for command `cmd`: invalid type: null, expected a string"},
      {with("unit", nullptr), Texts::Brief, "invalid args `unit` for command `cmd`: missing value"},
      {with("enabled", "true"), Texts::Described,
       "invalid args `enabled` for command `cmd`: invalid type: string \"true\", expected a boolean"},
      {with("enabled", 1), Texts::Brief, "invalid args `enabled` for command `cmd`: expected a boolean"},
      {with("rid", -1), Texts::Described,
       "invalid args `rid` for command `cmd`: invalid type: integer `-1`, expected a u64"},
      {with("rid", 1.5), Texts::Brief, "invalid args `rid` for command `cmd`: expected a non-negative integer"},
      {with("action", json::array()), Texts::Described,
       "invalid args `action` for command `cmd`: invalid type: sequence, expected a string"},
      {with("action", json::object()), Texts::Brief, "invalid args `action` for command `cmd`: expected a text"},
      // A NUL byte would cut a program's argument, a path or a unit name short.
      {with("action", std::string("start\0stop", 10)), Texts::Described,
       "invalid args `action` for command `cmd`: a text with a NUL byte is not accepted"},
      {with("unit", std::string("\0", 1)), Texts::Brief,
       "invalid args `unit` for command `cmd`: a text with a NUL byte is not accepted"},
  };
  for (const auto& c : cases) {
    // The dumped arguments name the failing case.
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(read_all(c.args, c.texts), c.answer);
  }
}

TEST(CallArgs, NestedAndOptionalArguments) {
  const json args = {
      {"options", {{"title", "T"}, {"multiple", true}, {"filters", json::array({std::string("a\0b", 3)})}}}};
  CallArgs in("open", args, Texts::Brief);
  // optional_object gives a nested reader only when the key is present, and its refusals carry the
  // parent key as a prefix, as in options.filters below.
  std::optional<CallArgs> options = in.optional_object("options");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->optional_text("title"), "T");
  EXPECT_EQ(options->optional_text("defaultPath"), std::nullopt);
  EXPECT_EQ(options->optional_flag("multiple"), true);
  EXPECT_EQ(options->optional_flag("directory"), std::nullopt);
  EXPECT_TRUE(in.ok());
  // optional_list gives a pointer into the arguments rather than a reader, so its items are
  // checked one at a time with check_text under the list's key.
  const json* filters = options->optional_list("filters");
  ASSERT_NE(filters, nullptr);
  // The first filter is the three bytes a, NUL, b, so the check fails and the failure lands on the
  // parent reader.
  EXPECT_FALSE(options->check_text("filters", filters->at(0)));
  // The nested reader's refusal is the call's, with the full key; later ones do not replace it.
  ASSERT_FALSE(in.ok());
  // A refusal after the first does not replace it.
  options->refuse("title", "later");
  EXPECT_EQ(in.failure().text,
            "invalid args `options.filters` for command `open`: a text with a NUL byte is not accepted");

  const json none = json::object(), five = {{"clientConfig", {{"url", 5}}}};
  CallArgs missing("fetch", none, Texts::Brief);
  // object() on a missing key records the refusal but still returns a reader, whose reads give
  // empty values such as the empty url.
  CallArgs config = missing.object("clientConfig");
  EXPECT_EQ(config.text("url"), "");
  EXPECT_EQ(missing.failure().text, "invalid args `clientConfig` for command `fetch`: missing value");
  CallArgs wrong("fetch", five, Texts::Brief);
  // The wrong type inside the nested object is reported under the dotted key clientConfig.url.
  wrong.object("clientConfig").text("url");
  EXPECT_EQ(wrong.failure().text, "invalid args `clientConfig.url` for command `fetch`: expected a text");
}

TEST(CallArgs, PageJsonIsParsedWithinTheDepthLimit) {
  // Exactly kMaxJsonDepth nested arrays parse.
  EXPECT_TRUE(parse_page_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')).ok());
  // One more level is refused for depth even though the text never closes, so depth is judged
  // before the text's other flaws.
  const auto deep = parse_page_json(std::string(kMaxJsonDepth + 1, '{'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "JSON nested deeper than 512 levels is not accepted");
  // Escaped quotes do not end a string early.
  EXPECT_TRUE(parse_page_json(R"(["\"[[[[", {"\\": "]]]"}])").ok());
  // A truncated text within the depth limit gets the plain parse refusal.
  EXPECT_EQ(parse_page_json("[1,").error(), "invalid JSON");
}

}  // namespace
}  // namespace platform
