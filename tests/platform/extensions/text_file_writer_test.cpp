#include "platform/extensions/text_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "call_fixture.h"
#include "platform/extensions/file_dialogs.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string percent_encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

class TextFileWriterTest : public ::testing::Test {
 protected:
  TextFileWriterTest() {
    char home_template[] = "/tmp/writer-home-XXXXXX";
    char outside_template[] = "/tmp/writer-outside-XXXXXX";
    home_ = fs::canonical(::mkdtemp(home_template));
    outside_ = fs::canonical(::mkdtemp(outside_template));
    scope_ = std::make_shared<platform::FsScope>([this](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home_.string();
      return std::nullopt;
    });
  }
  ~TextFileWriterTest() override {
    fs::remove_all(home_);
    fs::remove_all(outside_);
  }

  // The text-file writer called as the page calls it: raw body, "path" header.
  std::string write(const std::string& path_header, const std::string& text) {
    auto c = testing_calls::make_call("fs", "write_text_file");
    c.call.args = json::object();
    c.call.raw_body = std::vector<std::uint8_t>(text.begin(), text.end());
    if (!path_header.empty()) c.call.headers.emplace_back("path", path_header);
    c.call.headers.emplace_back("options", "{}");
    c.call.scopes.allow = json::array({{{"path", "$HOME/**"}}});
    EXPECT_TRUE(platform::FsCommands(scope_).handle(c.call));
    EXPECT_TRUE(c.answered());
    if (!c.error().empty()) return c.error();
    EXPECT_TRUE(c.json() && c.json()->is_null());
    return "ok";
  }

  // What the save dialog does with the path the user picked.
  void pick_in_save_dialog(const fs::path& path) {
    platform::DialogCommands dialogs(
        scope_, [&](const platform::FileDialogRequest&, auto done) { done(std::vector<std::string>{path.string()}); });
    auto c = testing_calls::make_call("dialog", "save", {{"options", json::object()}});
    ASSERT_TRUE(dialogs.handle(c.call));
    ASSERT_TRUE(c.json());
    ASSERT_EQ(*c.json(), path.string());
  }

  fs::path home_, outside_;
  std::shared_ptr<platform::FsScope> scope_;
};

TEST_F(TextFileWriterTest, ScopeDecidesWhereTheWriterMayWrite) {
  fs::create_directories(home_ / ".hidden");
  fs::create_directories(home_ / "docs");
  fs::create_directories(outside_ / ".secret");
  const fs::path picked_outside = outside_ / "chat.md";
  const fs::path picked_hidden = home_ / ".hidden" / "review.py";
  pick_in_save_dialog(picked_outside);
  pick_in_save_dialog(picked_hidden);

  struct Case {
    std::string header;
    std::string outcome;
  };
  const std::string unpicked_outside = (outside_ / "other.md").string();
  const std::string unpicked_hidden = (home_ / ".hidden" / "other.py").string();
  const Case cases[] = {
      {percent_encode(picked_outside.string()), "ok"},
      {percent_encode(picked_hidden.string()), "ok"},
      {percent_encode((home_ / "docs" / "Gespräch 1.md").string()), "ok"},
      {"file://" + percent_encode((home_ / "docs" / "via-url.md").string()), "ok"},
      {percent_encode(unpicked_outside), "forbidden path: " + unpicked_outside},
      {percent_encode(unpicked_hidden), "forbidden path: " + unpicked_hidden},
      {percent_encode((home_ / "docs" / ".." / "docs" / "x.md").string()),
       "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`"},
      {"http://127.0.0.1/x.md", "URL is not a valid path"},
      {"", "missing file path"},
      {"%FF%FE", "path is not a valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(write(c.header, "Inhalt äöü\n"), c.outcome);
  }
  EXPECT_EQ(read_text(picked_outside), "Inhalt äöü\n");
  EXPECT_EQ(read_text(home_ / "docs" / "Gespräch 1.md"), "Inhalt äöü\n");
  EXPECT_FALSE(fs::exists(unpicked_outside));
}

TEST_F(TextFileWriterTest, ReplacesAnExistingFileKeepingItsModeAndLeavesNoTemporaryFile) {
  const fs::path file = home_ / "notes.md";
  write_text(file, "old and longer text");
  ::chmod(file.c_str(), 0640);
  EXPECT_EQ(write(percent_encode(file.string()), "new"), "ok");
  EXPECT_EQ(read_text(file), "new");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 1);
}

TEST_F(TextFileWriterTest, WritingThroughALinkChangesTheTargetAndKeepsTheLink) {
  fs::create_directories(home_ / "real");
  write_text(home_ / "real" / "file.md", "before");
  fs::create_symlink(home_ / "real" / "file.md", home_ / "link.md");
  EXPECT_EQ(write(percent_encode((home_ / "link.md").string()), "after"), "ok");
  EXPECT_TRUE(fs::is_symlink(home_ / "link.md"));
  EXPECT_EQ(read_text(home_ / "real" / "file.md"), "after");
}

TEST_F(TextFileWriterTest, FailedWriteReportsTheSystemErrorAndKeepsTheOriginalFile) {
  const fs::path file = home_ / "export.md";
  write_text(file, "the user's original text");

  // Let the file system refuse bytes beyond a size, as a full disk would.
  struct rlimit previous {};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string outcome = write(percent_encode(file.string()), std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(outcome, "failed to write bytes to file at path: " + file.string() + " with error: File too large");
  EXPECT_EQ(read_text(file), "the user's original text");
  EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 1);

  const fs::path missing_folder = home_ / "missing" / "x.md";
  EXPECT_EQ(
      write(percent_encode(missing_folder.string()), "x"),
      "failed to write bytes to file at path: " + missing_folder.string() + " with error: No such file or directory");
}

// The target is tested before anything is created: the home folder itself
// (admitted by "$HOME/**") is refused without a file appearing beside it.
TEST_F(TextFileWriterTest, AFolderIsRefusedWithNothingCreated) {
  // A home inside a folder of this test's own, so nothing else writes beside it.
  const fs::path home = outside_ / "home";
  fs::create_directories(home / "docs");
  scope_ = std::make_shared<platform::FsScope>([&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.string();
    return std::nullopt;
  });
  // A file made and removed again in a folder still changes its time.
  const auto touched = [](const fs::path& folder) {
    const struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old_times, 0), 0);
    return [folder] {
      struct stat info {};
      ::stat(folder.c_str(), &info);
      return info.st_mtim.tv_sec != 1000;
    };
  };
  const auto parent_touched = touched(outside_), home_touched = touched(home);
  for (const fs::path& folder : {home, home / "docs"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(write(percent_encode(folder.string()), "x"),
              "failed to write bytes to file at path: " + folder.string() + " with error: Is a directory");
  }
  EXPECT_FALSE(parent_touched());
  EXPECT_FALSE(home_touched());
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(home / "docs"));
}

// The temporary file's name fits wherever the target's name fits.
TEST_F(TextFileWriterTest, NamesUpToTheLongestValidOneAreWritten) {
  for (const std::size_t length : {std::size_t{1}, std::size_t{238}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const fs::path file = home_ / std::string(length, 'n');
    EXPECT_EQ(write(percent_encode(file.string()), "lang"), "ok");
    EXPECT_EQ(read_text(file), "lang");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 3);
}

TEST_F(TextFileWriterTest, OptionsThatWouldChangeTheWriteAreRefused) {
  for (const char* options : {R"({"baseDir": 8})", R"({"append": true})", R"({"createNew": true})", "not json"}) {
    SCOPED_TRACE(options);
    auto c = testing_calls::make_call("fs", "write_text_file");
    c.call.raw_body = std::vector<std::uint8_t>{'x'};
    c.call.headers = {{"path", percent_encode((home_ / "o.md").string())}, {"options", options}};
    c.call.scopes.allow = json::array({{{"path", "$HOME/**"}}});
    ASSERT_TRUE(platform::FsCommands(scope_).handle(c.call));
    EXPECT_FALSE(c.error().empty());
    EXPECT_FALSE(fs::exists(home_ / "o.md"));
  }
}

}  // namespace
