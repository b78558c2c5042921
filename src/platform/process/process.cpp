#include "platform/process/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace platform {
namespace {

// strerror_r comes in a GNU and an XSI flavour; accept whichever we get.
[[maybe_unused]] const char* error_description(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* error_description(const char* result, const char*) { return result; }

// A file descriptor that is closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end, write_end;
};

Result<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec, so that programs started meanwhile by other threads do not
  // hold our ends open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_error_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The argument vector in the form execve wants, built before any process is
// created.
class ArgumentVector {
 public:
  explicit ArgumentVector(const ProgramCall& call) {
    pointers_.reserve(call.arguments.size() + 2);
    pointers_.push_back(const_cast<char*>(call.program.c_str()));
    for (const std::string& argument : call.arguments) {
      pointers_.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers_.push_back(nullptr);
  }
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<char*> pointers_;
};

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  // A GUI process may block or ignore signals; the program we start gets the
  // ordinary defaults.
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Starts the program; glibc reports a failed chdir or exec in the child as
// the return value, so a missing working directory is a start failure.
// The program gets its three standard streams and nothing else of ours: not
// WebKit's sockets and memory files, not descriptors opened without
// close-on-exec by a library (a browser that xdg-open starts would keep them).
Result<pid_t> spawn(const ProgramCall& call, FileActions& actions) {
  if (int error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1)) {
    return fail(system_error_text(error));
  }
  if (call.working_directory) {
    if (int error = ::posix_spawn_file_actions_addchdir_np(actions.get(), call.working_directory->c_str())) {
      return fail(system_error_text(error));
    }
  }
  ArgumentVector argv(call);
  SpawnAttributes attributes;
  pid_t pid = 0;
  if (int error = ::posix_spawn(&pid, call.program.c_str(), actions.get(), attributes.get(), argv.get(), environ)) {
    return fail(system_error_text(error));
  }
  return pid;
}

// The child reads nothing and writes into the two pipes. A step that cannot
// be recorded fails the run: the child would write into our own streams
// instead, and nothing of its output would be captured.
Result<void> capture_streams(FileActions& actions, int out, int err) {
  if (int error = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
    return fail(system_error_text(error));
  }
  for (const auto& [from, to] : {std::pair{out, STDOUT_FILENO}, std::pair{err, STDERR_FILENO}}) {
    if (int error = ::posix_spawn_file_actions_adddup2(actions.get(), from, to)) return fail(system_error_text(error));
  }
  return {};
}

ExitStatus wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return ExitStatus{};  // not ours to wait for: count as unsuccessful
  }
  ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Reads both pipes until both are at their end. Reading them together keeps
// a program that fills one pipe while we wait on the other from blocking.
void drain(Fd& out, Fd& err, std::string& out_bytes, std::string& err_bytes) {
  std::array<char, 65536> buffer;
  while (out.get() >= 0 || err.get() >= 0) {
    std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      // Closing our ends lets a writing program end instead of blocking.
      out.reset();
      err.reset();
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      Fd& fd = i == 0 ? out : err;
      std::string& bytes = i == 0 ? out_bytes : err_bytes;
      ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fd.reset();
      }
    }
  }
}

// In a forked child: marks every descriptor above 2 close-on-exec.
// Async-signal-safe; without close_range (kernels before 5.11) each
// descriptor up to the limit is marked by itself.
void close_above_standard_streams() {
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = STDERR_FILENO + 1; fd < (limit > 0 ? limit : 1024); ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Async-signal-safe report of an error number through the status pipe.
void report_and_exit(int fd, int error) {
  [[maybe_unused]] ssize_t ignored = ::write(fd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::string system_error_text(int error_number) {
  char buffer[256] = {};
  const char* text = error_description(::strerror_r(error_number, buffer, sizeof buffer), buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

Result<CapturedOutput> run_captured(const ProgramCall& call) {
  auto out = make_pipe();
  if (!out) return fail(out.error());
  auto err = make_pipe();
  if (!err) return fail(err.error());

  FileActions actions;
  if (auto captured = capture_streams(actions, out->write_end.get(), err->write_end.get()); !captured) {
    return fail(captured.error());
  }
  auto pid = spawn(call, actions);
  // Our copies of the write ends must go, or the pipes never reach their end.
  out->write_end.reset();
  err->write_end.reset();
  if (!pid) return fail(pid.error());

  CapturedOutput captured;
  drain(out->read_end, err->read_end, captured.standard_output, captured.standard_error);
  captured.status = wait_for(*pid);
  return captured;
}

Result<ExitStatus> run_with_own_streams(const ProgramCall& call) {
  FileActions actions;
  auto pid = spawn(call, actions);
  if (!pid) return fail(pid.error());
  return wait_for(*pid);
}

Result<void> start_detached(const ProgramCall& call) {
  // A double fork: the intermediate child starts the program and exits at
  // once, we reap the intermediate, and the program is adopted by init. This
  // needs neither a SIGCHLD handler nor a main loop. Exec failures come back
  // through a close-on-exec pipe that stays silent when the exec succeeds.
  ArgumentVector argv(call);
  const char* directory = call.working_directory ? call.working_directory->c_str() : nullptr;
  auto status = make_pipe();
  if (!status) return fail(status.error());
  const int report = status->write_end.get();

  pid_t intermediate = ::fork();
  if (intermediate < 0) return fail(system_error_text(errno));
  if (intermediate == 0) {
    pid_t program = ::fork();
    if (program < 0) report_and_exit(report, errno);
    if (program > 0) ::_exit(0);
    // Only the standard streams reach the program (see spawn); the status
    // pipe is close-on-exec already, so it stays usable until the exec.
    close_above_standard_streams();
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (directory != nullptr && ::chdir(directory) != 0) report_and_exit(report, errno);
    ::execve(call.program.c_str(), argv.get(), environ);
    report_and_exit(report, errno);
  }

  status->write_end.reset();
  int error = 0;
  ssize_t n;
  do {
    n = ::read(status->read_end.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  wait_for(intermediate);
  if (n == static_cast<ssize_t>(sizeof error)) return fail(system_error_text(error));
  return {};
}

}  // namespace platform
