/*
 * Checks the text helpers used on program output: the UTF-8 repair and check in platform, and
 * trim_white_space with ASCII and Unicode white space.
 */
#include "service/program_text.h"

#include <gtest/gtest.h>

#include "platform/core/utf8.h"

namespace {

using vantrel::trim_white_space;

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(ProgramText, ReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"plain ä €", "plain ä €"},
      {"a\xFF"
       "b",
       "a" + kReplacement + "b"},
      {"\xE2\x82", kReplacement},  // truncated three-byte sequence
      {"\xE2\x82x", kReplacement + "x"},
      {"\xF0\x9F\x98", kReplacement},                                                   // truncated four-byte sequence
      {"\xC0\xAF", kReplacement + kReplacement},                                        // overlong form
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},                     // surrogate
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // > U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The counts follow from the cases: a truncated sequence collapses to one kReplacement, while
    // the overlong, surrogate and out-of-range forms get one per byte, so four bytes give four.
    EXPECT_EQ(platform::to_well_formed_utf8(c.bytes), c.text);
    // A string is well formed exactly when repairing it leaves it unchanged.
    EXPECT_EQ(platform::is_well_formed_utf8(c.bytes), c.bytes == c.text);
  }
}

TEST(ProgramText, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {" \t\r\n value \n", "value"},
      {"\xC2\xA0\xE3\x80\x80wert\xE2\x80\xA8", "wert"},            // no-break space, ideographic space, line separator
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space is not white space
      {"a  b", "a  b"},
      {" \t\n ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Only leading and trailing white space is removed, so inner runs stay and an all-white or
    // empty string becomes empty.
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
  }
}

}  // namespace
