/*
 * Runs /bin/sh scripts through the process helpers. run_captured must keep standard output and
 * error apart and report the exit code or signal. run_with_own_streams must report the exit
 * status, and start_detached must return at once without leaving a child. A start failure in any
 * helper must read as system_error_text. Started programs must inherit the environment and working
 * directory but no descriptor above 2. Small helpers build shell calls, poll for files with a
 * ten-second cap and make temporary folders per process.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using platform::ProgramCall;

namespace {

ProgramCall shell(std::string script, std::vector<std::string> extra = {}) {
  // sh -c takes the script, then "sh" as $0, so extra arguments become $1, $2 and so on. Because
  // they never enter the script text, the shell does not parse them.
  ProgramCall call{"/bin/sh", {"-c", std::move(script), "sh"}, std::nullopt};
  for (auto& argument : extra) call.arguments.push_back(std::move(argument));
  return call;
}

// Polls until `done` holds or a deadline far beyond any machine's delay.
template <typename Probe>
bool wait_until(Probe done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  // The extra parentheses keep the line from parsing as a function declaration. A file that cannot
  // be opened reads as an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path fresh_directory(const std::string& name) {
  // The process id keeps runs that happen at the same time apart, and remove_all clears anything
  // left by an earlier run.
  fs::path dir = fs::temp_directory_path() / ("vantrel-process-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(SystemErrorText, IsTheOsDescriptionWithTheNumber) {
  EXPECT_EQ(platform::system_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::system_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(RunCaptured, KeepsStreamsApartAndReportsHowTheProgramEnded) {
  auto exited = platform::run_captured(shell("printf 'out\\n'; printf 'err' >&2; exit 3"));
  ASSERT_TRUE(exited.ok()) << exited.error();
  EXPECT_EQ(exited->standard_output, "out\n");
  EXPECT_EQ(exited->standard_error, "err");
  EXPECT_EQ(exited->status.code, 3);
  EXPECT_FALSE(exited->status.success());

  // $$ is the shell's own pid, so the shell kills itself with SIGTERM; the status then carries the
  // signal and no exit code.
  auto killed = platform::run_captured(shell("kill -TERM $$"));
  ASSERT_TRUE(killed.ok()) << killed.error();
  EXPECT_EQ(killed->status.signal, SIGTERM);
  EXPECT_FALSE(killed->status.code.has_value());
  EXPECT_FALSE(killed->status.success());

  auto fine = platform::run_captured(shell("true"));
  ASSERT_TRUE(fine.ok());
  EXPECT_TRUE(fine->status.success());
}

TEST(RunCaptured, PassesArgumentsUnchangedAndGivesAnEmptyInput) {
  // Our own standard input has data waiting; the program must not see it.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  // Had the program read our stdin, cat would print "ours" and the expected output would not
  // match.
  ASSERT_EQ(::write(input[1], "ours", 4), 4);
  ::close(input[1]);
  // The real stdin is saved so it can be restored right after the run.
  const int saved_stdin = ::dup(STDIN_FILENO);
  ::dup2(input[0], STDIN_FILENO);
  ::close(input[0]);

  // The string holds shell metacharacters, quotes and a newline. It reaches the program only as
  // $1, and printf '%s' prints it as it is, so equal output means it passed through unchanged.
  const std::string tricky = "a b; rm -rf / $(id) `x` 'q' \"d\" \n|&";
  auto run = platform::run_captured(shell("printf '%s' \"$1\"; cat", {tricky}));
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->standard_output, tricky);
}

TEST(RunCaptured, InheritsTheEnvironmentAndEntersTheWorkingDirectory) {
  fs::path dir = fresh_directory("cwd");
  ::setenv("VANTREL_PROCESS_PROBE", "probe value", 1);
  ProgramCall call = shell("printf '%s|' \"$VANTREL_PROCESS_PROBE\"; pwd -P");
  call.working_directory = dir;
  auto run = platform::run_captured(call);
  ::unsetenv("VANTREL_PROCESS_PROBE");
  ASSERT_TRUE(run.ok()) << run.error();
  // pwd -P and fs::canonical both resolve links, so a temporary directory reached through a link
  // still compares equal.
  EXPECT_EQ(run->standard_output, "probe value|" + fs::canonical(dir).string() + "\n");
  fs::remove_all(dir);
}

TEST(RunCaptured, CollectsLargeOutputOnBothStreamsWithoutBlocking) {
  // Each stream far beyond a pipe's buffer, written alternately.
  auto run =
      platform::run_captured(shell("i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero | tr '\\0' o; "
                                   "head -c 65536 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done"));
  ASSERT_TRUE(run.ok()) << run.error();
  // 16 rounds of 65536 bytes give 1 << 20 = 1048576 bytes of each letter. That is far more than a
  // pipe holds, so the script would block if one stream were left undrained.
  EXPECT_EQ(run->standard_output, std::string(1 << 20, 'o'));
  EXPECT_EQ(run->standard_error, std::string(1 << 20, 'e'));
}

TEST(StartFailures, AreTheSystemErrorText) {
  fs::path dir = fresh_directory("fail");
  fs::path not_executable = dir / "plain";
  // The file has a shebang but no execute permission, so starting it fails with EACCES.
  std::ofstream(not_executable) << "#!/bin/sh\n";
  struct Case {
    const char* name;
    ProgramCall call;
    std::string error;
  } cases[] = {
      {"missing program", {(dir / "absent").string(), {}, std::nullopt}, "No such file or directory (os error 2)"},
      {"not executable", {not_executable.string(), {}, std::nullopt}, "Permission denied (os error 13)"},
      {"missing working directory", {"/bin/true", {}, dir / "gone"}, "No such file or directory (os error 2)"},
  };
  // Each failure must give the same text from all three helpers; a missing working directory
  // counts as ENOENT.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto captured = platform::run_captured(c.call);
    ASSERT_FALSE(captured.ok());
    EXPECT_EQ(captured.error(), c.error);
    auto own = platform::run_with_own_streams(c.call);
    ASSERT_FALSE(own.ok());
    EXPECT_EQ(own.error(), c.error);
    auto detached = platform::start_detached(c.call);
    ASSERT_FALSE(detached.ok());
    EXPECT_EQ(detached.error(), c.error);
  }
  fs::remove_all(dir);
}

TEST(RunWithOwnStreams, ReportsTheExitStatus) {
  auto ok = platform::run_with_own_streams(shell("exit 0"));
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok->success());
  auto failed = platform::run_with_own_streams(shell("exit 4"));
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed->code, 4);
}

// A program gets its three standard streams and nothing else of ours, even
// descriptors opened without close-on-exec (as libraries do).
TEST(StartedPrograms, SeeNoDescriptorAboveTheStandardStreams) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  // The descriptor must lie above the three standard streams for the test to mean anything.
  ASSERT_GE(leaked, 3);
  fs::path dir = fresh_directory("descriptors");
  const fs::path listing = dir / "fds";
  // ls lists the descriptors it has: the three streams and its own handle of
  // the folder it reads; anything more came from us.
  const std::string script = "ls /proc/self/fd > \"$1\".tmp; grep -vx '[0-2]' \"$1\".tmp | sort -n > \"$1\"";
  // The listing is deleted after each read, so every run starts from a missing file.
  const auto listed = [&] {
    std::ifstream in(listing);
    std::vector<int> fds;
    for (int fd; in >> fd;) fds.push_back(fd);
    fs::remove(listing);
    return fds;
  };
  auto captured = platform::run_captured(shell(script, {listing.string()}));
  ASSERT_TRUE(captured.ok()) << captured.error();
  EXPECT_LE(listed().size(), 1u);
  auto own = platform::run_with_own_streams(shell(script, {listing.string()}));
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_LE(listed().size(), 1u);
  // A detached program cannot be waited for, so the script touches .done after it has written the
  // listing, and the test polls for that file.
  ASSERT_TRUE(platform::start_detached(shell(script + "; touch \"$1\".done", {listing.string()})).ok());
  ASSERT_TRUE(wait_until([&] { return fs::exists(listing.string() + ".done"); }));
  EXPECT_LE(listed().size(), 1u);
  ::close(leaked);
  fs::remove_all(dir);
}

TEST(StartDetached, ReturnsBeforeTheProgramEndsAndLeavesNoChildBehind) {
  fs::path dir = fresh_directory("detached");
  fs::path marker = dir / "done";
  // The script points its own output at /dev/null, sleeps a second, and then writes $1 into the
  // file named by $2.
  ProgramCall call =
      shell("exec >/dev/null 2>&1; sleep 1; printf '%s' \"$1\" > \"$2\"", {"one argument", marker.string()});

  auto started_at = std::chrono::steady_clock::now();
  auto started = platform::start_detached(call);
  ASSERT_TRUE(started.ok()) << started.error();
  // 800 ms is below the script's one-second sleep, so meeting it shows the call did not wait for
  // the program.
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::milliseconds(800));
  EXPECT_FALSE(fs::exists(marker));

  // The program is not our child: nothing to wait for, so no zombie can stay.
  errno = 0;
  // With WNOHANG, waitpid(-1) fails with ECHILD only when this process has no child at all.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // The shell creates the marker before printf fills it: wait for the content.
  std::string content;
  // content is reassigned on every poll, so a failure shows the last text read.
  EXPECT_TRUE(wait_until([&] { return (content = read_file(marker)) == "one argument"; })) << content;
  fs::remove_all(dir);
}

}  // namespace
