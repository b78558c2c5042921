#include "platform/extensions/text_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "call_fixture.h"
#include "loopback_server.h"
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

// Reads `size` bytes from a FIFO opened without blocking, waiting for them
// with a deadline; closes it.
std::string drain(int fd, std::size_t size) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[65536];
  while (text.size() < size && std::chrono::steady_clock::now() < deadline) {
    struct pollfd ready {
      fd, POLLIN, 0
    };
    ::poll(&ready, 1, 100);
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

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

  platform::FsCommands writer() { return platform::FsCommands(scope_, runtime_, queue_.poster()); }

  // The text-file writer called as the page calls it: raw body, "path" header.
  testing_calls::CapturedCall start_write(platform::FsCommands& commands, const std::string& path_header,
                                          const std::string& text, const std::string& options = "{}") {
    auto c = testing_calls::make_call("fs", "write_text_file");
    c.call.args = json::object();
    c.call.raw_body = std::vector<std::uint8_t>(text.begin(), text.end());
    if (!path_header.empty()) c.call.headers.emplace_back("path", path_header);
    c.call.headers.emplace_back("options", options);
    c.call.scopes.allow = json::array({{{"path", "$HOME/**"}}});
    EXPECT_TRUE(commands.handle(c.call));
    return c;
  }

  std::string outcome(const testing_calls::CapturedCall& c) {
    EXPECT_TRUE(queue_.run_until([&] { return c.answered(); }));
    if (!c.error().empty()) return c.error();
    EXPECT_TRUE(c.json() && c.json()->is_null());
    return c.answered() ? "ok" : "unanswered";
  }

  std::string write(const std::string& path_header, const std::string& text, const std::string& options = "{}") {
    auto commands = writer();
    return outcome(start_write(commands, path_header, text, options));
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
  testing_http::MainQueue queue_;
  std::shared_ptr<platform::AsyncRuntime> runtime_ = std::make_shared<platform::AsyncRuntime>();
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
  // A new file that could not be written whole is not left behind half written.
  const fs::path fresh = home_ / "new-export.md";
  const std::string fresh_outcome = write(percent_encode(fresh.string()), std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(outcome, "failed to write bytes to file at path: " + file.string() + " with error: File too large");
  EXPECT_EQ(fresh_outcome, "failed to write bytes to file at path: " + fresh.string() + " with error: File too large");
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
    auto commands = writer();
    ASSERT_TRUE(commands.handle(c.call));
    EXPECT_NE(outcome(c), "ok");
    EXPECT_FALSE(fs::exists(home_ / "o.md"));
  }
}

// Options are the page's JSON like any argument: too deep a nesting gets the
// bridge's depth text, and no refusal repeats more than a short prefix.
TEST_F(TextFileWriterTest, RefusedOptionsAreNotEchoedWhole) {
  const std::string path = percent_encode((home_ / "o.md").string());
  EXPECT_EQ(write(path, "x", std::string(50000, '[') + std::string(50000, ']')),
            "JSON nested deeper than 512 levels is not accepted in the command's arguments");
  for (const std::string& options : {"not json " + std::string(100000, 'x'), "[" + std::string(100000, '1') + "]"}) {
    const std::string refusal = write(path, "x", options);
    EXPECT_TRUE(refusal.starts_with("invalid options for write_text_file: " + options.substr(0, 20))) << refusal;
    EXPECT_LT(refusal.size(), 200u) << refusal;
  }
  EXPECT_FALSE(fs::exists(home_ / "o.md"));

  // A path longer than any the system takes is cut as well.
  const std::string endless = home_.string() + "/" + std::string(100000, 'p');
  const std::string refusal = write(percent_encode(endless), "x");
  EXPECT_TRUE(refusal.starts_with("failed to write bytes to file at path: " + home_.string() + "/ppp")) << refusal;
  EXPECT_TRUE(refusal.ends_with(" with error: File name too long")) << refusal.substr(refusal.size() - 60);
  EXPECT_LT(refusal.size(), 4300u);
}

// Special files are written where they are, never replaced by a plain file:
// a device's or FIFO's own failure is reported, and every name of a file
// with hard links sees the new text. Only an ordinary file with one name is
// replaced by a new one. The device nodes are made here, in the test's own
// folder, with the numbers of the machine's null and full devices.
TEST_F(TextFileWriterTest, SpecialFilesAreWrittenInPlace) {
  const auto node = [&](const std::string& name, mode_t kind, dev_t device) {
    const fs::path path = home_ / name;
    EXPECT_EQ(::mknod(path.c_str(), kind | 0644, device), 0) << std::strerror(errno);
    return path;
  };
  const auto kind_of = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
  };
  const auto inode_of = [](const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const std::string failed = "failed to write bytes to file at path: ";

  const fs::path full = node("full", S_IFCHR, makedev(1, 7));
  const fs::path null = node("null", S_IFCHR, makedev(1, 3));
  const fs::path unread = node("unread.fifo", S_IFIFO, 0);
  const fs::path fifo = node("read.fifo", S_IFIFO, 0);
  const fs::path linked = home_ / "linked.md", other_name = home_ / "other-name.md";
  write_text(linked, "old text, longer than the new one");
  fs::create_hard_link(linked, other_name);
  const fs::path plain = home_ / "plain.md";
  write_text(plain, "old");
  const auto plain_inode = inode_of(plain), linked_inode = inode_of(linked);
  const fs::path too_long = home_ / std::string(256, 'n');

  const struct {
    fs::path path;
    std::string outcome;
    mode_t kind_after;
  } cases[] = {
      {full, failed + full.string() + " with error: No space left on device", S_IFCHR},
      {null, "ok", S_IFCHR},
      {unread, failed + unread.string() + " with error: No such device or address", S_IFIFO},
      {linked, "ok", S_IFREG},
      {plain, "ok", S_IFREG},
      {too_long, failed + too_long.string() + " with error: File name too long", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string().substr(0, 20));
    EXPECT_EQ(write(percent_encode(c.path.string()), "neu\n"), c.outcome);
    EXPECT_EQ(kind_of(c.path), c.kind_after);
  }
  // With a reader, the text goes through the FIFO.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto commands = writer();
  auto through_fifo = start_write(commands, percent_encode(fifo.string()), std::string(200000, 'f'));
  EXPECT_EQ(drain(reader, 200000), std::string(200000, 'f'));
  EXPECT_EQ(outcome(through_fifo), "ok");
  EXPECT_EQ(kind_of(fifo), S_IFIFO);

  EXPECT_EQ(read_text(other_name), "neu\n");
  EXPECT_EQ(inode_of(linked), linked_inode);
  EXPECT_EQ(fs::hard_link_count(linked), 2u);
  EXPECT_EQ(read_text(plain), "neu\n");
  EXPECT_NE(inode_of(plain), plain_inode);
  // Nothing was left beside them: no temporary file, no replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 7);
}

// The write runs off the calling thread: a write into a FIFO whose reader
// has not read yet holds back neither the caller nor a write elsewhere, and
// two writes to one path land in the order they were made.
TEST_F(TextFileWriterTest, WritesRunOffTheCallersThreadInOrderPerPath) {
  const fs::path fifo = home_ / "slow.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto commands = writer();
  const std::string big(1 << 20, 'b');
  auto stuck = start_write(commands, percent_encode(fifo.string()), big);
  EXPECT_FALSE(stuck.answered());

  const fs::path file = home_ / "order.md";
  auto first = start_write(commands, percent_encode(file.string()), std::string(4 << 20, '1'));
  auto second = start_write(commands, percent_encode(file.string()), "2");
  EXPECT_EQ(outcome(first), "ok");
  EXPECT_EQ(outcome(second), "ok");
  EXPECT_EQ(read_text(file), "2");
  EXPECT_FALSE(stuck.answered());

  // Draining the FIFO lets its write finish.
  EXPECT_EQ(drain(reader, big.size()), big);
  EXPECT_EQ(outcome(stuck), "ok");
}

}  // namespace
