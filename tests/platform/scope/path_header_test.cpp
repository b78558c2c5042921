#include "platform/scope/path_header.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

const char kUnsafe[] = "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`";

struct HeaderCase {
  std::optional<std::string_view> header;
  bool ok;
  const char* expected;  // the path, or the refusal text
};

TEST(PathHeader, DecodesPlainPathsAndLocalFileUrls) {
  const HeaderCase cases[] = {
      {std::nullopt, false, "missing file path"},
      {"%2Fhome%2Fanna%2Fchat%20export.md", true, "/home/anna/chat export.md"},
      {"/home/anna/chat.md", true, "/home/anna/chat.md"},
      {"/home/anna/%C3%A4rger.md", true, "/home/anna/\xC3\xA4rger.md"},
      {"/home/anna/100%.md", true, "/home/anna/100%.md"},
      {"/home/anna/%zz", true, "/home/anna/%zz"},
      {"/home/anna/%FF.md", false, "path is not a valid UTF-8"},
      {"/home/anna/%C0%AF", false, "path is not a valid UTF-8"},
      {"/home/anna/%ED%A0%80", false, "path is not a valid UTF-8"},
      {"", true, ""},
      // URLs: only a local file URL stands for a path.
      {"file:///home/anna/chat.md", true, "/home/anna/chat.md"},
      {"file%3A%2F%2F%2Fhome%2Fanna%2Fchat.md", true, "/home/anna/chat.md"},
      {"file://localhost/home/anna/chat%20x.md", true, "/home/anna/chat x.md"},
      {"FILE:///home/anna/chat.md", true, "/home/anna/chat.md"},
      {"file://server/share/chat.md", false, "URL is not a valid path"},
      {"https://example.com/chat.md", false, "URL is not a valid path"},
      {"notes:chat.md", false, "URL is not a valid path"},
      {"file:///home/anna/%FF", false, "path is not a valid UTF-8"},
      // A one-letter scheme is a drive letter: a plain path.
      {"C:/Users/anna/chat.md", true, "C:/Users/anna/chat.md"},
      // "..": refused before any scope test, also when encoded.
      {"/home/anna/../anna/chat.md", false, kUnsafe},
      {"../chat.md", false, kUnsafe},
      {"/home/anna/%2E%2E/etc/passwd", false, kUnsafe},
      {"/home/anna/..", false, kUnsafe},
      // The URL itself resolves its dots; a "/" still encoded in the URL's
      // path can bring a ".." back.
      {"file:///home/anna/x/../../etc/passwd", true, "/home/etc/passwd"},
      {"file:///home/anna/x%252F..%252F..%252Fetc%252Fpasswd", false, kUnsafe},
      {"/home/anna/..chat.md", true, "/home/anna/..chat.md"},
      {"/home/anna/chat.md..", true, "/home/anna/chat.md.."},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.header ? std::string(*c.header) : "(absent)");
    Result<std::string> path = path_from_header(c.header);
    ASSERT_EQ(path.ok(), c.ok) << (path ? *path : path.error());
    EXPECT_EQ(path ? *path : path.error(), c.expected);
  }
}

}  // namespace
}  // namespace platform
