#include "platform/scope/path_pattern.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/scope/path_variables.h"

namespace platform {
namespace {

PathVariableResolver home_at(std::string directory) {
  return [directory](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return directory;
    return std::nullopt;
  };
}

struct MatchCase {
  const char* pattern;
  const char* path;
  bool matches;
};

TEST(PathPattern, MatchesByComponents) {
  const MatchCase cases[] = {
      {"$HOME/**", "/home/anna/notes.md", true},
      {"$HOME/**", "/home/anna/a/b/c.txt", true},
      {"$HOME/**", "/home/anna", true},
      {"$HOME/**", "/home/anna/", true},
      {"$HOME/**", "/home/anna//chat.md", true},
      {"$HOME/**", "/home/anna/.ssh/id_ed25519", false},
      {"$HOME/**", "/home/anna/docs/.hidden", false},
      {"$HOME/**", "/home/anna/docs/.git/config", false},
      {"$HOME/**", "/home/anna/docs/..", false},
      {"$HOME/**", "/home/annabel/notes.md", false},
      {"$HOME/**", "/home/Anna/notes.md", false},
      {"$HOME/**", "/home", false},
      {"$HOME/**", "/etc/passwd", false},
      {"$HOME/**", "home/anna/notes.md", false},
      {"$HOME/*", "/home/anna/notes.md", true},
      {"$HOME/*", "/home/anna/docs/notes.md", false},
      {"$HOME/*.md", "/home/anna/chat.md", true},
      {"$HOME/*.md", "/home/anna/chat.MD", false},
      {"$HOME/*.md", "/home/anna/.md", false},
      {"$HOME/.*", "/home/anna/.profile", true},
      {"$HOME/?.txt", "/home/anna/a.txt", true},
      {"$HOME/?.txt", "/home/anna/\xC3\xA4.txt", true},
      {"$HOME/?.txt", "/home/anna/ab.txt", false},
      {"$HOME/?.txt", "/home/anna/..txt", false},
      {"$HOME/**/x", "/home/anna/x", true},
      {"$HOME/**/x", "/home/anna/a/b/x", true},
      {"$HOME/**/x", "/home/anna/.a/x", false},
      {"$HOME", "/home/anna", true},
      {"$HOME", "/home/anna/x", false},
      {"/srv/*/data", "/srv/one/data", true},
      {"/srv/*/data", "/srv/one/two/data", false},
      {"/srv/a*b*c", "/srv/aXbYbZc", true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
    std::optional<PathPattern> pattern = PathPattern::compile(c.pattern, home_at("/home/anna"));
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->matches(c.path), c.matches);
  }
}

TEST(PathPattern, VariableDirectoryIsLiteralAndMayBeMissing) {
  // Wildcards and dots in the home directory's own name are plain text.
  auto odd = PathPattern::compile("$HOME/**", home_at("/home/st*r/.u"));
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->matches("/home/st*r/.u/x"));
  EXPECT_FALSE(odd->matches("/home/star/.u/x"));

  EXPECT_FALSE(PathPattern::compile("$HOME/**", home_at("")));
  EXPECT_FALSE(PathPattern::compile("$APPDATA/**", home_at("/home/anna")));
  EXPECT_FALSE(PathPattern::compile("$HOMEX/**", home_at("/home/anna")));
}

TEST(PathPattern, ManyWildcardsStayFast) {
  std::string glob(200, '*');
  std::string text(5000, 'a');
  EXPECT_FALSE(glob_component_matches(glob + "b", text));
  std::string deep = "/srv";
  std::string pattern = "/srv";
  for (int i = 0; i < 300; ++i) {
    deep += "/d";
    pattern += "/**";
  }
  auto compiled = PathPattern::compile(pattern + "/x", home_at("/h"));
  ASSERT_TRUE(compiled);
  EXPECT_FALSE(compiled->matches(deep));
  EXPECT_TRUE(compiled->matches(deep + "/x"));
}

TEST(HomeDirectory, EnvironmentFirstThenPasswordDatabase) {
  struct Case {
    std::optional<std::string_view> env, passwd;
    std::optional<std::string> home;
  };
  const Case cases[] = {
      {"/home/env", "/home/pw", "/home/env"},     {"", "/home/pw", "/home/pw"}, {std::nullopt, "/home/pw", "/home/pw"},
      {std::nullopt, std::nullopt, std::nullopt}, {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_home_directory(c.env, c.passwd), c.home);
  }
}

TEST(HomeDirectory, ReadsTheProcessEnvironment) {
  const char* saved = std::getenv("HOME");
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;

  setenv("HOME", "/home/from-env", 1);
  EXPECT_EQ(resolve_path_variable("HOME"), "/home/from-env");
  EXPECT_EQ(resolve_path_variable("APPDATA"), std::nullopt);

  unsetenv("HOME");
  passwd* entry = getpwuid(getuid());
  std::optional<std::string> expected;
  if (entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') expected = entry->pw_dir;
  EXPECT_EQ(resolve_path_variable("HOME"), expected);

  if (restore) setenv("HOME", restore->c_str(), 1);
}

}  // namespace
}  // namespace platform
