/*
 * Checks that data: addresses are answered from the address itself. Each case parses the text with
 * parse_url, reads it with read_data_url, and compares the media type and the body bytes. The
 * malformed cases must still parse as URLs but yield no content.
 */
#include "platform/http/data_url.h"

#include <gtest/gtest.h>

namespace {

// The table pins down defaults and normalisation. An empty or unrecognised media type becomes
// text/plain;charset=US-ASCII. The type is lower-cased while the charset parameter keeps its text.
// The base64 marker matches in any case, unpadded base64 is accepted, and a fragment is dropped
// from the body.
TEST(DataUrl, AnswersFromItsOwnContent) {
  struct Case {
    const char* address;
    const char* mime_type;
    std::string body;
  };
  const Case cases[] = {
      {"data:,Hello%2C%20World", "text/plain;charset=US-ASCII", "Hello, World"},
      {"data:text/html;base64,PGI+eDwvYj4=", "text/html", "<b>x</b>"},
      {"data:TEXT/Plain;charset=utf-8,%E2%82%AC", "text/plain;charset=utf-8", "\xE2\x82\xAC"},
      {"data:application/json;BASE64,eyJhIjoxfQ", "application/json", "{\"a\":1}"},
      {"data:;base64,SGk=", "text/plain;charset=US-ASCII", "Hi"},
      {"data:;charset=utf-8,x", "text/plain;charset=utf-8", "x"},
      {"data:nonsense,x", "text/plain;charset=US-ASCII", "x"},
      {"data:,a#fragment", "text/plain;charset=US-ASCII", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto url = platform::parse_url(c.address);
    ASSERT_TRUE(url);
    auto content = platform::read_data_url(*url);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->mime_type, c.mime_type);
    // The body is a byte vector, so it is copied into a string to compare with the expected text.
    EXPECT_EQ(std::string(content->body.begin(), content->body.end()), c.body);
  }
}

TEST(DataUrl, MalformedAddressesHaveNoContent) {
  // Refused in turn: no comma at all, a one-character base64 payload that cannot form a whole
  // byte, a character outside the base64 alphabet, and a non-data scheme even though its path
  // holds a comma.
  for (const char* address : {"data:text/plain", "data:;base64,a", "data:;base64,SG!k", "http://127.0.0.1/,x"}) {
    SCOPED_TRACE(address);
    auto url = platform::parse_url(address);
    ASSERT_TRUE(url);
    // The address parses, so the missing content comes from read_data_url alone.
    EXPECT_FALSE(platform::read_data_url(*url));
  }
}

}  // namespace
