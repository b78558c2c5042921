// The text-file writer's path scope on a real directory tree: a home folder
// and a folder outside it, with links between them.

#include "platform/scope/fs_scope.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

const std::vector<nlohmann::json> kHomeScope = {{{"path", "$HOME/**"}}};

class FsScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "fs-scope-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = fs::canonical(tmpl);
    home_ = root_ / "home";
    outside_ = root_ / "outside";
    for (const fs::path& dir : {home_ / "docs", home_ / ".config", outside_ / ".hidden", outside_ / "folder" / "sub"}) {
      fs::create_directories(dir);
    }
    std::ofstream(home_ / "docs" / "existing.md") << "x";
    std::ofstream(outside_ / "target.md") << "x";
    fs::create_symlink(outside_ / "target.md", home_ / "link-out.md");
    fs::create_symlink(outside_ / "new-target.md", home_ / "dangling.md");
    fs::create_symlink(outside_, home_ / "linked-dir");
    fs::create_symlink(home_ / "docs" / "existing.md", outside_ / "link-in.md");
    fs::create_symlink("loop-b", home_ / "loop-a");
    fs::create_symlink("loop-a", home_ / "loop-b");
  }
  void TearDown() override { fs::remove_all(root_); }

  PathVariableResolver home_resolver() const {
    return [home = home_.string()](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      return std::nullopt;
    };
  }

  fs::path root_, home_, outside_;
};

struct WriteCase {
  std::string path;  // relative to the test's root folder
  bool admitted;
  std::string tested;  // where the write goes when admitted (relative), else empty
};

TEST_F(FsScopeTest, UnpickedPathsByTheHomeScope) {
  FsScope scope(home_resolver());
  const WriteCase cases[] = {
      {"home/chat.md", true, "home/chat.md"},
      {"home/docs/existing.md", true, "home/docs/existing.md"},
      {"home/docs/new/deeper.md", true, "home/docs/new/deeper.md"},
      {"home/.config/chat.md", false, ""},
      {"home/docs/.notes.md", false, ""},
      {"outside/chat.md", false, ""},
      // A link is tested as what it points to, also when the target does not
      // exist yet or the link is a folder on the way.
      {"home/link-out.md", false, ""},
      {"home/dangling.md", false, ""},
      {"home/linked-dir/new.md", false, ""},
      {"outside/link-in.md", true, "home/docs/existing.md"},
      {"home/loop-a", false, ""},
  };
  for (const WriteCase& c : cases) {
    std::string path = (root_ / c.path).string();
    SCOPED_TRACE(path);
    Result<std::string> result = scope.check_write_path(path, kHomeScope, {});
    if (c.admitted) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, (root_ / c.tested).string());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "forbidden path: " + path);
    }
  }
}

// Both sides are compared with links resolved, so a home reached through a
// link admits new and existing files below it alike.
TEST_F(FsScopeTest, HomeReachedThroughALink) {
  fs::create_symlink(home_, root_ / "home-link");
  FsScope scope([link = (root_ / "home-link").string()](std::string_view) { return std::optional<std::string>(link); });
  for (const char* path : {"home/new.md", "home/docs/existing.md", "home-link/new.md", "home-link/docs/existing.md"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(scope.check_write_path((root_ / path).string(), kHomeScope, {}));
  }
  EXPECT_FALSE(scope.check_write_path((root_ / "home-link/.config/x").string(), kHomeScope, {}));
}

TEST_F(FsScopeTest, PickedPathsAreAdmittedWhereverTheyLie) {
  FsScope scope(home_resolver());
  scope.allow_path((outside_ / ".hidden" / "export.md").string(), false);
  scope.allow_path((home_ / ".config" / "review.py").string(), false);
  scope.allow_path((outside_ / "folder").string(), true);

  const WriteCase cases[] = {
      {"outside/.hidden/export.md", true, "outside/.hidden/export.md"},
      {"home/.config/review.py", true, "home/.config/review.py"},
      {"outside/.hidden/other.md", false, ""},
      {"outside/folder", true, "outside/folder"},
      {"outside/folder/sub/.x/deep.md", true, "outside/folder/sub/.x/deep.md"},
      {"outside/folder-2/x.md", false, ""},
      {"outside/fold", false, ""},
  };
  for (const WriteCase& c : cases) {
    std::string path = (root_ / c.path).string();
    SCOPED_TRACE(path);
    Result<std::string> result = scope.check_write_path(path, kHomeScope, {});
    ASSERT_EQ(result.ok(), c.admitted) << (result ? *result : result.error());
    if (result) {
      EXPECT_EQ(*result, (root_ / c.tested).string());
    }
  }
}

// A drop may name one path thousands of times, or more paths than
// anyone picks: the list keeps each once and forgets the oldest beyond its
// bound, while the newest admissions still hold.
TEST_F(FsScopeTest, TheOwnListKeepsEachPathOnceAndIsBounded) {
  FsScope scope([](std::string_view) { return std::optional<std::string>(); });
  const std::string first = (outside_ / "first.md").string();
  scope.allow_path(first, false);
  for (int i = 0; i < 2000; ++i) scope.allow_path((outside_ / "same.md").string(), false);
  // Still one place below the bound for the first path to survive.
  for (std::size_t i = 0; i + 3 < FsScope::kMaxAllowedPaths; ++i) {
    scope.allow_path((outside_ / ("n" + std::to_string(i) + ".md")).string(), false);
  }
  EXPECT_TRUE(scope.check_write_path(first, {}, {})) << "duplicates took places in the list";
  scope.allow_path((outside_ / "two.md").string(), false);
  scope.allow_path((outside_ / "three.md").string(), false);
  EXPECT_FALSE(scope.check_write_path(first, {}, {})) << "the oldest is forgotten beyond the bound";
  EXPECT_TRUE(scope.check_write_path((outside_ / "three.md").string(), {}, {}));
  EXPECT_TRUE(scope.check_write_path((outside_ / "same.md").string(), {}, {}));
  // Admitted again with everything below it, a kept path widens.
  scope.allow_path((outside_ / "folder").string(), false);
  scope.allow_path((outside_ / "folder").string(), true);
  EXPECT_TRUE(scope.check_write_path((outside_ / "folder" / "sub" / "x.md").string(), {}, {}));
}

TEST_F(FsScopeTest, WithoutAHomeOnlyPickedPathsAreAdmitted) {
  FsScope scope([](std::string_view) { return std::optional<std::string>(); });
  std::string picked = (outside_ / "export.md").string();
  scope.allow_path(picked, false);
  EXPECT_TRUE(scope.check_write_path(picked, kHomeScope, {}));
  EXPECT_FALSE(scope.check_write_path((home_ / "chat.md").string(), kHomeScope, {}));
  EXPECT_FALSE(scope.check_write_path("/chat.md", kHomeScope, {}));
}

TEST_F(FsScopeTest, RefusalsBeforeAndBesideTheScope) {
  FsScope scope(home_resolver());
  std::string picked = (home_ / "docs" / "picked.md").string();
  scope.allow_path(picked, false);
  scope.allow_path(home_.string(), true);

  // ".." is refused first, even where the resolved path would be admitted.
  Result<std::string> climbing = scope.check_write_path((home_ / "docs" / ".." / "chat.md").string(), kHomeScope, {});
  ASSERT_FALSE(climbing);
  EXPECT_EQ(climbing.error(), "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`");

  // A deny entry wins over the own list and the allow entries.
  std::vector<nlohmann::json> deny = {{{"path", "$HOME/docs/*"}}};
  EXPECT_FALSE(scope.check_write_path(picked, kHomeScope, deny));
  EXPECT_TRUE(scope.check_write_path((home_ / "chat.md").string(), kHomeScope, deny));

  // Entries without a usable "path" admit nothing.
  FsScope bare(home_resolver());
  const std::vector<nlohmann::json> odd = {"$HOME/**", {{"url", "$HOME/**"}}, {{"path", 7}}};
  EXPECT_FALSE(bare.check_write_path((home_ / "chat.md").string(), odd, {}));

  // A NUL byte would end the name early when the file is opened.
  Result<std::string> nul = bare.check_write_path(home_.string() + "/chat.md%00.sh", kHomeScope, {});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().rfind("forbidden path: ", 0), 0u);

  EXPECT_EQ(bare.check_write_path(std::nullopt, kHomeScope, {}).error(), "missing file path");
}

TEST_F(FsScopeTest, LocalFileUrls) {
  FsScope scope(home_resolver());
  struct Case {
    std::string header;
    const char* refusal;  // nullptr: admitted
  };
  const Case cases[] = {
      {"file://" + home_.string() + "/chat%20export.md", nullptr},
      {"file://localhost" + home_.string() + "/chat.md", nullptr},
      {"file://" + home_.string() + "/.config/chat.md", "forbidden path: "},
      {"file://" + outside_.string() + "/chat.md", "forbidden path: "},
      {"file://server" + home_.string() + "/chat.md", "URL is not a valid path"},
      {"http://127.0.0.1:8090" + home_.string() + "/chat.md", "URL is not a valid path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Result<std::string> result = scope.check_write_path(c.header, kHomeScope, {});
    if (c.refusal == nullptr) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().rfind(c.refusal, 0), 0u) << result.error();
    }
  }
  Result<std::string> spaced = scope.check_write_path("file://" + home_.string() + "/chat%20export.md", kHomeScope, {});
  ASSERT_TRUE(spaced);
  EXPECT_EQ(*spaced, (home_ / "chat export.md").string());
}

}  // namespace
}  // namespace platform
