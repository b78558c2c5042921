/*
 * Checks parse_semantic_version in both directions. Each valid text must parse to the expected
 * major, minor, patch, prerelease and build parts, and must print back unchanged. Each malformed
 * text must be refused.
 */
#include "context/semantic_version.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(SemanticVersion, ParsesValidVersions) {
  const struct {
    std::string_view text;
    SemanticVersion expected;
  } cases[] = {
      {"1.0.10", {1, 0, 10, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"18446744073709551615.2.3", {18446744073709551615ull, 2, 3, "", ""}},
      {"1.2.3-rc.1", {1, 2, 3, "rc.1", ""}},
      {"1.2.3-0.alpha-x.7", {1, 2, 3, "0.alpha-x.7", ""}},
      {"1.2.3+build.007", {1, 2, 3, "", "build.007"}},
      {"1.2.3-beta+exp.sha.5114f85", {1, 2, 3, "beta", "exp.sha.5114f85"}},
      {"1.2.3-a+b-c", {1, 2, 3, "a", "b-c"}},
  };
  // Each case is checked on its own, so one bad case does not stop the rest.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = parse_semantic_version(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.expected);
    // The round trip must give back the exact input, so build metadata such as "007" keeps its
    // leading zeros.
    EXPECT_EQ(parsed->to_string(), c.text);
  }
}

TEST(SemanticVersion, RejectsInvalidVersions) {
  // These are refused: leading zeros in numeric parts or numeric prerelease ids, empty
  // identifiers, an underscore or a second "+", surrounding spaces, and a major of
  // 18446744073709551616, one more than the largest accepted.
  for (std::string_view text : {"",         "1",          "1.0",       "1.0.10.1",  "01.0.0",
                                "1.00.0",   "1.0.010",    "v1.0.0",    " 1.0.0",    "1.0.0 ",
                                "1..0",     "1.0.x",      "-1.0.0",    "1.0.0-",    "1.0.0+",
                                "1.0.0-01", "1.0.0-a..b", "1.0.0-a_b", "1.0.0+a+b", "18446744073709551616.0.0"}) {
    SCOPED_TRACE(std::string(text));
    EXPECT_FALSE(parse_semantic_version(text));
  }
}

}  // namespace
}  // namespace vantrel
