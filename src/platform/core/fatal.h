#pragma once
// The end of a run that cannot go on: the reason on standard error, then an
// immediate exit with the status the program's start-up failures share.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

inline constexpr int kFatalStatus = 101;

[[noreturn]] inline void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalStatus);
}

}  // namespace platform
