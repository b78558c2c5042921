#include "platform/extensions/text_file_writer.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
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

// A process of its own that swaps two names back and forth (a folder and a
// link, a file and a link) as fast as it can, until the test ends it.
class Swapper {
 public:
  Swapper(const fs::path& first, const fs::path& second) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
    }
    EXPECT_GT(pid_, 0);
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  ~Swapper() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Runs `work` in a child process and answers what it returned.
std::string in_child(const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const std::string answer = work();
    [[maybe_unused]] const ssize_t sent = ::write(channel[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (char buffer[4096]; std::chrono::steady_clock::now() < deadline;) {
    struct pollfd readable {
      channel[0], POLLIN, 0
    };
    if (::poll(&readable, 1, 100) <= 0) continue;
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return answer;
}

// Runs `work` in a child process as the user nobody (group nogroup, with
// `groups` as its further groups) and answers what it returned.
std::string as_nobody(const std::vector<gid_t>& groups, const std::function<std::string()>& work) {
  const struct passwd* nobody = ::getpwnam("nobody");
  const struct group* nogroup = ::getgrnam("nogroup");
  if (nobody == nullptr || nogroup == nullptr) return "no user nobody or group nogroup";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nogroup->gr_gid;
  return in_child([&] {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
        ::geteuid() != uid) {
      return std::string("could not become nobody");
    }
    return work();
  });
}

// Runs `work` in a child process with a mount namespace of its own, so what
// it mounts (a small tmpfs, a bind mount) is seen by nothing else and gone
// when it ends. `work` checks what it needs while the mounts are there and
// answers what it found wrong, one line each.
std::string in_mount_namespace(const std::function<std::string()>& work) {
  return in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("no mount namespace of its own: ") + std::strerror(errno);
    }
    return work();
  });
}

// Collects, in a child process, what differs from what a test expects.
struct Findings {
  std::string text;
  template <typename T>
  void expect_eq(const std::string& what, const T& actual, const T& expected) {
    if (actual == expected) return;
    std::ostringstream line;
    line << what << ": " << actual << "\n  expected: " << expected << "\n";
    text += line.str();
  }
};

// A POSIX ACL in the form the kernel keeps in "system.posix_acl_access" and
// "system.posix_acl_default": version 2, then tag, rights and id of each
// entry, little-endian, in the kernel's order (owner, users, owning group,
// groups, mask, others).
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t rights;
  std::uint32_t id = 0xFFFFFFFF;
};
constexpr std::uint16_t kAclOwner = 0x01, kAclUser = 0x02, kAclOwningGroup = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                        kAclOthers = 0x20;
std::string acl(std::initializer_list<AclEntry> entries) {
  std::string bytes;
  const auto put = [&](std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.rights, 2);
    put(entry.id, 4);
  }
  return bytes;
}

// Every extended attribute of a file, its ACL among them.
std::map<std::string, std::string> attributes_of(const fs::path& path) {
  std::map<std::string, std::string> attributes;
  std::string names(65536, '\0');
  const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
  EXPECT_GE(size, 0) << path << ": " << std::strerror(errno);
  names.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
  for (std::size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
    const std::string name = names.c_str() + start;
    std::string value(65536, '\0');
    const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    EXPECT_GE(length, 0) << path << " " << name;
    value.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    attributes.emplace(name, value);
  }
  return attributes;
}

void set_attribute(const fs::path& path, const std::string& name, const std::string& value) {
  EXPECT_EQ(::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << path << " " << name << ": " << std::strerror(errno);
}

// What the user nobody gets when it opens the file to read.
std::string read_as_nobody(const fs::path& path) {
  return as_nobody({}, [&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    return std::string("readable");
  });
}

std::string write_directly(const fs::path& path, const std::string& text) {
  auto written =
      platform::write_file_contents(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return written ? std::string("ok") : written.error();
}

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Owner&) const = default;
};
Owner owner_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Holds the run time's worker until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void hold() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
};

const std::string kFailed = "failed to write bytes to file at path: ";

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

// Replaced or written in place (a file with a second name), a file whose
// save fails keeps its old text.
TEST_F(TextFileWriterTest, FailedWriteReportsTheSystemErrorAndKeepsTheOriginalFile) {
  const fs::path file = home_ / "export.md", linked = home_ / "linked.md";
  write_text(file, "the user's original text");
  write_text(linked, "the user's original text");
  fs::create_hard_link(linked, home_ / "other-name.md");

  // Let the file system refuse bytes beyond a size, as a full disk would.
  struct rlimit previous {};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string outcome = write(percent_encode(file.string()), std::string(64 * 1024, 'x'));
  const std::string in_place_outcome = write(percent_encode(linked.string()), std::string(64 * 1024, 'x'));
  // A new file that could not be written whole is not left behind half written.
  const fs::path fresh = home_ / "new-export.md";
  const std::string fresh_outcome = write(percent_encode(fresh.string()), std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(outcome, kFailed + file.string() + " with error: File too large");
  EXPECT_EQ(in_place_outcome, kFailed + linked.string() + " with error: File too large");
  EXPECT_EQ(fresh_outcome, kFailed + fresh.string() + " with error: File too large");
  EXPECT_EQ(read_text(file), "the user's original text");
  EXPECT_EQ(read_text(home_ / "other-name.md"), "the user's original text");
  EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 3);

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

// The write runs off the calling thread: a write that cannot start yet holds
// back neither the caller nor a write elsewhere, and two writes to one path
// land in the order they were made.
TEST_F(TextFileWriterTest, WritesRunOffTheCallersThreadInOrderPerPath) {
  const fs::path file = home_ / "order.md";
  Gate gate;
  // A job of the path's own key, ahead of the writes.
  runtime_->run(percent_encode(file.string()), [&] { gate.hold(); });
  auto commands = writer();
  auto first = start_write(commands, percent_encode(file.string()), std::string(4 << 20, '1'));
  auto second = start_write(commands, percent_encode(file.string()), "2");
  EXPECT_EQ(write(percent_encode((home_ / "elsewhere.md").string()), "e"), "ok");
  EXPECT_FALSE(fs::exists(file));
  gate.release();
  EXPECT_EQ(outcome(first), "ok");
  EXPECT_EQ(outcome(second), "ok");
  EXPECT_EQ(read_text(file), "2");
}

// FIFOs whose readers never read hold no worker for long: their writes are
// given up, and a save elsewhere is answered within a second. A reader that
// goes away fails its write with "Broken pipe" and ends nothing else.
TEST_F(TextFileWriterTest, BlockedFifosHoldNoOtherSave) {
  auto commands = writer();
  std::vector<int> readers;
  std::vector<std::pair<fs::path, testing_calls::CapturedCall>> blocked;
  for (int i = 0; i < 4; ++i) {
    const fs::path fifo = home_ / ("blocked-" + std::to_string(i) + ".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_GE(readers.back(), 0);
    blocked.emplace_back(fifo, start_write(commands, percent_encode(fifo.string()), std::string(1 << 20, 'f')));
  }
  const auto asked = std::chrono::steady_clock::now();
  auto save = start_write(commands, percent_encode((home_ / "ordinary.md").string()), "sechs\n");
  EXPECT_TRUE(queue_.run_until([&] { return save.answered(); }, std::chrono::seconds(1)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(outcome(save), "ok");
  EXPECT_EQ(read_text(home_ / "ordinary.md"), "sechs\n");
  for (const auto& [fifo, call] : blocked) {
    EXPECT_EQ(outcome(call), kFailed + fifo.string() + " with error: Resource temporarily unavailable");
  }
  for (int reader : readers) ::close(reader);

  const fs::path fifo = home_ / "closed.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto closed = start_write(commands, percent_encode(fifo.string()), std::string(1 << 20, 'c'));
  // The writer is there; then the reader goes.
  struct pollfd readable {
    reader, POLLIN, 0
  };
  ASSERT_EQ(::poll(&readable, 1, 20000), 1);
  char first = 0;
  EXPECT_EQ(::read(reader, &first, 1), 1);
  ::close(reader);
  EXPECT_EQ(outcome(closed), kFailed + fifo.string() + " with error: Broken pipe");
  EXPECT_EQ(write(percent_encode((home_ / "after.md").string()), "weiter"), "ok");
}

// Writes accepted and not yet done are bounded in number and in bytes; one
// beyond is refused at once, the others are written once the worker is free.
TEST_F(TextFileWriterTest, PendingWritesAreBoundedInNumberAndBytes) {
  runtime_ = std::make_shared<platform::AsyncRuntime>(1);
  auto commands = writer();
  const std::string refusal =
      "Die Datei wird nicht geschrieben: Es warten schon zu viele Schreibvorgänge (höchstens 64 mit zusammen 64 "
      "MiB). Bitte später erneut speichern.";
  const auto path = [&](const std::string& name) { return percent_encode((home_ / name).string()); };

  Gate held;
  runtime_->run("held", [&] { held.hold(); });
  std::vector<testing_calls::CapturedCall> accepted;
  for (std::size_t i = 0; i < platform::FsCommands::kMaxPendingWrites; ++i) {
    accepted.push_back(start_write(commands, path("n-" + std::to_string(i)), "n"));
  }
  auto one_too_many = start_write(commands, path("n-too-many"), "n");
  EXPECT_EQ(one_too_many.error(), refusal);
  held.release();
  for (const auto& call : accepted) EXPECT_EQ(outcome(call), "ok");
  EXPECT_FALSE(fs::exists(home_ / "n-too-many"));

  Gate held_again;
  runtime_->run("held", [&] { held_again.hold(); });
  auto large = start_write(commands, path("large"), std::string(40 << 20, 'l'));
  auto too_large = start_write(commands, path("too-large"), std::string(30 << 20, 't'));
  auto small = start_write(commands, path("small"), "s");
  EXPECT_EQ(too_large.error(), refusal);
  held_again.release();
  EXPECT_EQ(outcome(large), "ok");
  EXPECT_EQ(outcome(small), "ok");
  EXPECT_FALSE(fs::exists(home_ / "too-large"));
}

// A name in an admitted place swapped, between the check and the write, with
// a link to a place outside: a folder for a link to an outside folder, a file
// with a second name for a link to an outside file with a second name. The
// write lands where it was checked or fails; nothing outside changes.
TEST_F(TextFileWriterTest, ANameSwappedAfterTheCheckNeverLeadsOutside) {
  fs::create_directories(home_ / "d");
  fs::create_directory_symlink(outside_, home_ / "e");
  write_text(home_ / "h.md", "inside");
  fs::create_hard_link(home_ / "h.md", home_ / "h2.md");
  write_text(outside_ / "victim.md", "outside text");
  fs::create_hard_link(outside_ / "victim.md", outside_ / "victim2.md");
  fs::create_symlink(outside_ / "victim.md", home_ / "l.md");

  int new_files_written = 0, in_place_written = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  {
    Swapper folders(home_ / "d", home_ / "e"), files(home_ / "h.md", home_ / "l.md");
    auto commands = writer();
    for (int round = 0; round < 1000 && std::chrono::steady_clock::now() < deadline; ++round) {
      const std::string name = "new-" + std::to_string(round) + ".md";
      auto into_folder = start_write(commands, percent_encode((home_ / "d" / name).string()), "neu");
      auto into_file = start_write(commands, percent_encode((home_ / "h.md").string()), "runde");
      new_files_written += outcome(into_folder) == "ok";
      in_place_written += outcome(into_file) == "ok";
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now(), deadline);
  EXPECT_EQ(read_text(outside_ / "victim.md"), "outside text");
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(outside_)) outside.push_back(entry.path().filename().string());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"victim.md", "victim2.md"}));
  // The swaps left room for writes that were admitted and went through.
  EXPECT_GT(new_files_written, 0);
  EXPECT_GT(in_place_written, 0);
}

// As a user without rights over the folder or the file's owner (the group
// "users" stands for a group that shares a file): a writable file in a folder
// the user may not write to is written in place, and so is a file of another
// owner shared through the group, which keeps its owner, group and mode. A
// file of the user's own in a folder it may write to is still replaced,
// unless it has an attribute the user may not set (a "security." one, which
// root gave it): then it is written in place and keeps it.
TEST_F(TextFileWriterTest, AsAnUnprivilegedUserFilesKeepTheirOwnerGroupAndMode) {
  const struct group* users = ::getgrnam("users");
  const struct passwd* nobody = ::getpwnam("nobody");
  const struct group* nogroup = ::getgrnam("nogroup");
  ASSERT_TRUE(users && nobody && nogroup);
  const gid_t users_gid = users->gr_gid;
  const Owner nobody_own{nobody->pw_uid, nogroup->gr_gid, 0644};
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);

  const fs::path read_only = home_ / "read-only", team = home_ / "team";
  fs::create_directories(read_only);
  fs::create_directories(team);
  ASSERT_EQ(::chmod(read_only.c_str(), 0755), 0);
  ASSERT_EQ(::chown(team.c_str(), 0, users_gid), 0);
  ASSERT_EQ(::chmod(team.c_str(), 0775), 0);
  const struct {
    fs::path file;
    Owner before;
    bool replaced;
    std::string security_attribute;
  } cases[] = {
      {read_only / "open.md", {0, 0, 0666}, false, ""},
      {team / "shared.md", {0, users_gid, 0664}, false, ""},
      {team / "own.md", nobody_own, true, ""},
      {team / "labelled.md", nobody_own, false, "security.vantrel-label"},
  };
  for (const auto& c : cases) {
    write_text(c.file, "old text, longer than the new one");
    ASSERT_EQ(::chown(c.file.c_str(), c.before.uid, c.before.gid), 0);
    ASSERT_EQ(::chmod(c.file.c_str(), c.before.mode), 0);
    if (!c.security_attribute.empty()) set_attribute(c.file, c.security_attribute, "geprueft");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename());
    const ino_t inode = inode_of(c.file);
    const auto attributes = attributes_of(c.file);
    const std::string path = c.file.string();
    EXPECT_EQ(as_nobody({users_gid}, [&] { return write_directly(path, "neu\n"); }), "ok");
    EXPECT_EQ(read_text(c.file), "neu\n");
    EXPECT_EQ(owner_of(c.file), c.before);
    EXPECT_EQ(inode_of(c.file) != inode, c.replaced);
    EXPECT_EQ(attributes_of(c.file), attributes);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(read_only), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(team), fs::directory_iterator()), 3);
}

// Saves "new text" to `file` with `save` and sees that the file was replaced
// (the safe save) and has kept its owner, group, mode and every attribute.
void expect_replaced_keeping_all(const fs::path& file, const std::function<std::string()>& save) {
  const auto attributes = attributes_of(file);
  const Owner owner = owner_of(file);
  const ino_t inode = inode_of(file);
  EXPECT_EQ(save(), "ok");
  EXPECT_EQ(read_text(file), "new text");
  EXPECT_NE(inode_of(file), inode);
  EXPECT_EQ(attributes_of(file), attributes);
  EXPECT_EQ(owner_of(file), owner);
}

// A replaced file carries over its ACL entries and every extended attribute,
// also for a user without privileges saving a file of its own. The owning
// group keeps its own rights under a wider mask (group::r-- with mask::rw-).
TEST_F(TextFileWriterTest, AReplacedFileKeepsItsAclAndExtendedAttributes) {
  const struct passwd* nobody = ::getpwnam("nobody");
  const struct group* users = ::getgrnam("users");
  ASSERT_TRUE(nobody && users);
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);
  const fs::path own_folder = home_ / "nobody";
  fs::create_directories(own_folder);
  ASSERT_EQ(::chown(own_folder.c_str(), nobody->pw_uid, users->gr_gid), 0);
  const std::string named_acl = acl({{kAclOwner, 6},
                                     {kAclUser, 4, nobody->pw_uid},
                                     {kAclOwningGroup, 4},
                                     {kAclGroup, 6, users->gr_gid},
                                     {kAclMask, 6},
                                     {kAclOthers, 0}});
  const struct {
    fs::path file;
    bool as_nobody;
  } cases[] = {{home_ / "acl.md", false}, {own_folder / "own.md", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_text(c.file, "old text");
    if (c.as_nobody) {
      ASSERT_EQ(::chown(c.file.c_str(), nobody->pw_uid, users->gr_gid), 0);
    }
    set_attribute(c.file, "system.posix_acl_access", named_acl);
    set_attribute(c.file, "user.origin", std::string("Chat 7\0binary", 13));
    ASSERT_EQ(owner_of(c.file).mode, 0660u);
    expect_replaced_keeping_all(c.file, [&] {
      return c.as_nobody ? as_nobody({users->gr_gid}, [&] { return write_directly(c.file, "new text"); })
                         : write(percent_encode(c.file.string()), "new text");
    });
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(own_folder), fs::directory_iterator()), 1);
}

// In a folder whose default ACL names another user, a replacement gets
// exactly the old file's ACL: none for a private 0660 file, whose text that
// user still cannot read, and a file's own ACL rather than the folder's.
TEST_F(TextFileWriterTest, AFoldersDefaultAclGivesAReplacementNoAccess) {
  const struct passwd* nobody = ::getpwnam("nobody");
  const struct group* users = ::getgrnam("users");
  ASSERT_TRUE(nobody && users);
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);
  const fs::path shared = home_ / "shared";
  fs::create_directories(shared);
  set_attribute(
      shared, "system.posix_acl_default",
      acl({{kAclOwner, 7}, {kAclUser, 7, nobody->pw_uid}, {kAclOwningGroup, 7}, {kAclMask, 7}, {kAclOthers, 0}}));

  const fs::path private_file = shared / "private.md", own_acl = shared / "team.md";
  write_text(private_file, "private");
  ASSERT_EQ(::removexattr(private_file.c_str(), "system.posix_acl_access"), 0) << std::strerror(errno);
  ASSERT_EQ(::chmod(private_file.c_str(), 0660), 0);
  write_text(own_acl, "team");
  set_attribute(
      own_acl, "system.posix_acl_access",
      acl({{kAclOwner, 6}, {kAclOwningGroup, 6}, {kAclGroup, 4, users->gr_gid}, {kAclMask, 6}, {kAclOthers, 0}}));
  for (const fs::path& file : {private_file, own_acl}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(read_as_nobody(file), "Permission denied");
    expect_replaced_keeping_all(file, [&] { return write(percent_encode(file.string()), "new text"); });
    EXPECT_EQ(read_as_nobody(file), "Permission denied");
  }
}

// A file written in place (one with a second name, as root; one in a folder
// its user may not write to, as nobody) on a full disk: the save is refused
// with the system's text and the old text stays whole. Once there is room,
// the next save goes through and every name sees it.
TEST_F(TextFileWriterTest, AnInPlaceSaveOnAFullDiskKeepsTheOldText) {
  ASSERT_TRUE(::getpwnam("nobody"));
  ASSERT_EQ(::chmod(outside_.c_str(), 0755), 0);
  const fs::path disk = outside_ / "disk";
  fs::create_directories(disk);
  const std::string old_text(300000, 'o'), new_text(600000, 'n');
  EXPECT_EQ(in_mount_namespace([&] {
              Findings found;
              if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0) {
                return std::string("no tmpfs: ") + std::strerror(errno);
              }
              const fs::path linked = disk / "linked.md", other_name = disk / "other-name.md";
              const fs::path read_only = disk / "read-only", open_file = read_only / "open.md";
              write_text(linked, old_text);
              fs::create_hard_link(linked, other_name);
              fs::create_directories(read_only);
              write_text(open_file, old_text);
              ::chmod(open_file.c_str(), 0666);
              // Fills what is left.
              {
                std::ofstream filler(disk / "filler");
                for (int i = 0; i < 64 && filler; ++i) filler << std::string(64 * 1024, 'f') << std::flush;
              }
              const struct {
                fs::path file;
                bool as_nobody;
              } cases[] = {{linked, false}, {open_file, true}};
              const auto save = [&](const auto& c) {
                return c.as_nobody ? as_nobody({}, [&] { return write_directly(c.file, new_text); })
                                   : write_directly(c.file, new_text);
              };
              for (const auto& c : cases) {
                found.expect_eq(c.file.string(), save(c),
                                kFailed + c.file.string() + " with error: No space left on device");
                found.expect_eq(c.file.string() + " keeps its old text", read_text(c.file) == old_text, true);
              }
              fs::remove(disk / "filler");
              for (const auto& c : cases) {
                found.expect_eq(c.file.string() + " with room", save(c), std::string("ok"));
                found.expect_eq(c.file.string() + " has the new text", read_text(c.file) == new_text, true);
              }
              found.expect_eq("the second name has the new text", read_text(other_name) == new_text, true);
              found.expect_eq("files in the read-only folder",
                              std::distance(fs::directory_iterator(read_only), fs::directory_iterator()), 1L);
              return found.text;
            }),
            "");
}

// A file mounted on its name takes no rename: it is written in place, and
// the file it shows has the new text. A file in a mounted folder is not a
// mount itself and is still replaced.
TEST_F(TextFileWriterTest, ABindMountedFileIsWrittenInPlace) {
  const fs::path source = outside_ / "source.md", mounted = home_ / "mounted.md";
  const fs::path real_folder = outside_ / "real", folder = home_ / "folder";
  write_text(source, "old");
  write_text(mounted, "");
  fs::create_directories(real_folder);
  fs::create_directories(folder);
  write_text(real_folder / "inside.md", "old");
  EXPECT_EQ(in_mount_namespace([&] {
              Findings found;
              if (::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                  ::mount(real_folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                return std::string("no bind mount: ") + std::strerror(errno);
              }
              const ino_t mounted_inode = inode_of(mounted), inside_inode = inode_of(folder / "inside.md");
              found.expect_eq("saving the mounted file", write_directly(mounted, "new"), std::string("ok"));
              found.expect_eq("the mounted file", read_text(mounted), std::string("new"));
              found.expect_eq("written in place", inode_of(mounted), mounted_inode);
              found.expect_eq("saving in the mounted folder", write_directly(folder / "inside.md", "new"),
                              std::string("ok"));
              found.expect_eq("replaced", inode_of(folder / "inside.md") != inside_inode, true);
              found.expect_eq("files beside the mounted file",
                              std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 2L);
              return found.text;
            }),
            "");
  EXPECT_EQ(read_text(source), "new");
  EXPECT_EQ(read_text(real_folder / "inside.md"), "new");
}

// A base directory named in the options takes a relative path below it, and
// the path then passes the same checks as any other.
TEST_F(TextFileWriterTest, ABaseDirectoryTakesARelativePathBelowIt) {
  fs::create_directories(home_ / "docs");
  const std::string home = R"({"baseDir": 21})";
  const struct {
    std::string header, options, outcome;
  } cases[] = {
      {"docs/base.md", home, "ok"},
      {percent_encode((home_ / "absolute.md").string()), home, "ok"},
      {".hidden/x.md", home, "forbidden path: " + (home_ / ".hidden" / "x.md").string()},
      {"docs/../x.md", home, "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`"},
      {"docs/x.md", R"({"baseDir": 8})", "unknown base directory for write_text_file: 8"},
      {"docs/x.md", R"({"baseDir": "Home"})", "unknown base directory for write_text_file: \"Home\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + " " + c.options);
    EXPECT_EQ(write(c.header, "basis", c.options), c.outcome);
  }
  EXPECT_EQ(read_text(home_ / "docs" / "base.md"), "basis");
  EXPECT_EQ(read_text(home_ / "absolute.md"), "basis");
  EXPECT_FALSE(fs::exists(home_ / "docs" / "x.md"));

  scope_ = std::make_shared<platform::FsScope>([](std::string_view) { return std::nullopt; });
  EXPECT_EQ(write("docs/y.md", "basis", home), "the base directory of write_text_file cannot be resolved");
}

}  // namespace
