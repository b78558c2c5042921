/*
 * Checks how the project root is found. valid_project_root needs config/settings.toml and
 * src/main.py to resolve to regular files. resolve_project_root tries four candidates in order:
 * the environment value, the working directory with its ancestors, Projects/vantrel-workstation
 * under the home candidate, and a fallback. It returns the first valid one in canonical form, or
 * the fallback spelled as given when none is valid. project_root fills these candidates from
 * VANTREL_WORKSTATION_ROOT, the working directory, HOME and build_time_project_root.
 */
#include "service/project_root.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_programs.h"

namespace {

namespace fs = std::filesystem;
using vantrel::ProjectRootCandidates;
using vantrel::resolve_project_root;
using vantrel::testing::make_project_root;
using vantrel::testing::TempDirectory;

TEST(ValidProjectRoot, NeedsBothMarkersAsRegularFiles) {
  TempDirectory temp;
  const fs::path& t = temp.path();
  make_project_root(t / "valid");
  fs::create_directories(t / "only-settings/config");
  std::ofstream(t / "only-settings/config/settings.toml");
  // settings.toml is made as a directory here, so the marker exists but is not a regular file.
  fs::create_directories(t / "marker-is-directory/config/settings.toml");
  fs::create_directories(t / "marker-is-directory/src");
  std::ofstream(t / "marker-is-directory/src/main.py");
  // Markers reached through symbolic links count.
  fs::create_directories(t / "linked/config");
  fs::create_directories(t / "linked/src");
  fs::create_symlink(t / "valid/config/settings.toml", t / "linked/config/settings.toml");
  fs::create_symlink(t / "valid/src/main.py", t / "linked/src/main.py");
  fs::create_directories(t / "dangling/config");
  fs::create_directories(t / "dangling/src");
  // The link points at a path that does not exist, so this marker counts as missing.
  fs::create_symlink(t / "nowhere", t / "dangling/config/settings.toml");
  std::ofstream(t / "dangling/src/main.py");

  struct Case {
    const char* directory;
    bool valid;
  } cases[] = {{"valid", true},  {"only-settings", false}, {"marker-is-directory", false},
               {"linked", true}, {"dangling", false},      {"absent", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(vantrel::valid_project_root(t / c.directory), c.valid);
  }
}

// Builds a tree where env-root, outer, outer/inner and the home project are valid roots, while
// empty and outer/inner/a/b are not. env-link is a directory link to env-root.
class ResolveProjectRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    make_project_root(t() / "env-root");
    fs::create_directories(t() / "empty");
    fs::create_directory_symlink(t() / "env-root", t() / "env-link");
    make_project_root(t() / "outer");
    make_project_root(t() / "outer/inner");
    fs::create_directories(t() / "outer/inner/a/b");
    make_project_root(t() / "home/Projects/vantrel-workstation");
  }
  const fs::path& t() const { return temp_.path(); }
  TempDirectory temp_;
};

TEST_F(ResolveProjectRoot, TakesTheFirstValidCandidateInCanonicalForm) {
  // This path never exists, so when no candidate is valid it must come back exactly as written,
  // dots included; a valid fallback is canonicalized instead.
  const fs::path fallback = "/nonexistent/build/../..";
  struct Case {
    const char* name;
    ProjectRootCandidates candidates;
    fs::path expected;
  } cases[] = {
      {"environment first", {t() / "env-root", t() / "outer", t() / "home", fallback}, t() / "env-root"},
      {"environment through a symbolic link",
       {t() / "env-link", std::nullopt, std::nullopt, fallback},
       t() / "env-root"},
      {"environment spelled with dots",
       {t() / "empty/../env-root/.", std::nullopt, std::nullopt, fallback},
       t() / "env-root"},
      {"invalid environment falls through to the nearest ancestor",
       {t() / "empty", t() / "outer/inner/a/b", t() / "home", fallback},
       t() / "outer/inner"},
      {"working directory itself", {std::nullopt, t() / "outer", t() / "home", fallback}, t() / "outer"},
      {"home candidate",
       {t() / "empty", t() / "empty", t() / "home", fallback},
       t() / "home/Projects/vantrel-workstation"},
      {"home without the project", {std::nullopt, std::nullopt, t() / "empty", fallback}, fallback},
      {"nothing set", {std::nullopt, std::nullopt, std::nullopt, fallback}, fallback},
      {"a valid fallback comes back resolved",
       {t() / "empty", t() / "empty", t() / "empty", t() / "outer/inner/a/b/../.."},
       t() / "outer/inner"},
      {"a valid fallback comes last",
       {std::nullopt, std::nullopt, t() / "home", t() / "outer"},
       t() / "home/Projects/vantrel-workstation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing native strings checks the exact spelling down to separators, so any leftover dot
    // step or unresolved link fails.
    EXPECT_EQ(resolve_project_root(c.candidates).native(), c.expected.native());
  }
}

TEST_F(ResolveProjectRoot, ProcessRootReadsEnvironmentWorkingDirectoryAndHome) {
  using vantrel::testing::ScopedEnvironment;
  using vantrel::testing::ScopedWorkingDirectory;
  // The working directory is below outer/inner, so the ancestor walk should stop at outer/inner,
  // the nearest valid root.
  ScopedWorkingDirectory cwd(t() / "outer/inner/a");
  {
    ScopedEnvironment root("VANTREL_WORKSTATION_ROOT", (t() / "env-link").string());
    ScopedEnvironment home("HOME", (t() / "home").string());
    // A symbolic link in the environment value comes back as the directory it points to.
    EXPECT_EQ(vantrel::project_root(), t() / "env-root");
  }
  {
    ScopedEnvironment root("VANTREL_WORKSTATION_ROOT", (t() / "empty").string());
    ScopedEnvironment home("HOME", (t() / "home").string());
    // An invalid environment value falls through to the working directory's ancestors, ahead of
    // HOME.
    EXPECT_EQ(vantrel::project_root(), t() / "outer/inner");
  }
  // From here no ancestor is a valid root, so only HOME or the fallback can answer.
  ScopedWorkingDirectory elsewhere(t() / "empty");
  {
    ScopedEnvironment root("VANTREL_WORKSTATION_ROOT", std::nullopt);
    ScopedEnvironment home("HOME", (t() / "home").string());
    EXPECT_EQ(vantrel::project_root(), t() / "home/Projects/vantrel-workstation");
  }
  {
    ScopedEnvironment root("VANTREL_WORKSTATION_ROOT", std::nullopt);
    ScopedEnvironment home("HOME", std::nullopt);
    // With both variables unset, the result must equal build_time_project_root character for
    // character.
    EXPECT_EQ(vantrel::project_root().native(), vantrel::build_time_project_root().native());
  }
}

TEST(BuildTimeProjectRoot, IsTheSourceCheckoutWithTwoUnresolvedParentSteps) {
  const std::string fallback = vantrel::build_time_project_root().string();
  // Cutting the six characters of the two unresolved parent steps leaves the source folder, which
  // must hold project_root.cpp. Keeping those steps must reach a tree with
  // src/service/project_root.cpp.
  ASSERT_TRUE(fallback.ends_with("/../..")) << fallback;
  const fs::path source_dir = fallback.substr(0, fallback.size() - 6);
  EXPECT_TRUE(source_dir.is_absolute());
  EXPECT_TRUE(fs::exists(source_dir / "project_root.cpp")) << source_dir;
  EXPECT_TRUE(fs::exists(fs::path(fallback) / "src/service/project_root.cpp")) << fallback;
}

}  // namespace
