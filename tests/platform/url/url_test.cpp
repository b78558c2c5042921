// What the conformance data cannot express: byte strings that are not valid
// UTF-8 (the program gets links and request addresses as bytes) and the
// normalised form a link is opened in.

#include <gtest/gtest.h>

#include <string>

#include "platform/url/url.h"

namespace {

using platform::parse_url;

TEST(UrlBytes, IllFormedUtf8IsReadAsReplacementCharacters) {
  const struct {
    std::string input;
    std::string href;
  } cases[] = {
      {"http://example.com/\xFF", "http://example.com/%EF%BF%BD"},
      {"http://example.com/?\xC3", "http://example.com/?%EF%BF%BD"},
      {"http://example.com/#\xED\xA0\x80", "http://example.com/#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://example.com/\xF0\x9F\x98", "http://example.com/%EF%BF%BD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlBytes, HostWithEmbeddedNulOrBrokenUtf8Fails) {
  // A NUL must not cut an internationalised host short on its way to IDNA.
  for (const std::string& input : {std::string("http://\xC3\xBC%00.example/"), std::string("http://\xC3\xBC\0x/", 12),
                                   std::string("http://ex%FFample/")}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_url(input));
  }
}

TEST(UrlNormalisedForm, InternationalHostThatCannotBeReadBackIsRefused) {
  // libidn2 would write this label as "xn--org~o-72e" and then refuse to read
  // that form; a URL whose serialisation does not parse again is no URL.
  EXPECT_FALSE(parse_url("http://org\xD1\x99~o/"));
}

TEST(UrlNormalisedForm, SymbolHostsAreRefusedAlsoInTheirAsciiForm) {
  // IDNA2008 has no symbols: U+2603 is refused, and so is the label that spells it.
  for (const char* input : {"http://\xE2\x98\x83.net/", "http://xn--n3h.net/"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_url(input));
  }
}

TEST(UrlNormalisedForm, LinksReadBackInTheirCanonicalSpelling) {
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"HTTPS://Example.COM:443", "https://example.com/"},
      {"http://B\xC3\xBC"
       "cher.example/a b",
       "http://xn--bcher-kva.example/a%20b"},
      {"http://0x7f.1:8090/status", "http://127.0.0.1:8090/status"},
      {"http://[0:0::1]/", "http://[::1]/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), c.href);
  }
}

}  // namespace
