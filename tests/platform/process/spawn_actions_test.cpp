// The steps that give a started program its standard streams can fail (glibc
// reports ENOMEM or EBADF when it records them). This test binary replaces
// the two recording functions with ones that fail on request and otherwise
// hand over to the C library's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>

#include <cerrno>

#include "platform/process/process.h"

namespace {

int g_fail_addopen = 0;  // an error number to answer with, or 0
int g_fail_adddup2 = 0;

template <class Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* __restrict actions, int fd,
                                                const char* __restrict path, int flags, mode_t mode) __THROW {
  using Fn = int (*)(posix_spawn_file_actions_t*, int, const char*, int, mode_t);
  static const Fn real = next_definition<Fn>("posix_spawn_file_actions_addopen");
  return g_fail_addopen != 0 ? g_fail_addopen : real(actions, fd, path, flags, mode);
}

extern "C" int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd, int new_fd) __THROW {
  using Fn = int (*)(posix_spawn_file_actions_t*, int, int);
  static const Fn real = next_definition<Fn>("posix_spawn_file_actions_adddup2");
  return g_fail_adddup2 != 0 ? g_fail_adddup2 : real(actions, fd, new_fd);
}

namespace {

TEST(RunCaptured, FailsWithTheSystemTextWhenTheStreamsCannotBeSetUp) {
  struct Case {
    const char* name;
    int* which;
    int error;
  } cases[] = {{"standard input", &g_fail_addopen, ENOMEM}, {"output and error", &g_fail_adddup2, EBADF}};
  const platform::ProgramCall call{"/bin/sh", {"-c", "echo ran"}, std::nullopt};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *c.which = c.error;
    auto run = platform::run_captured(call);
    *c.which = 0;
    ASSERT_FALSE(run.ok()) << "the program ran with our own streams: " << run->standard_output;
    EXPECT_EQ(run.error(), platform::system_error_text(c.error));
  }
  // Handed over, the same call runs and is captured.
  auto run = platform::run_captured(call);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->standard_output, "ran\n");
}

}  // namespace
