#pragma once
// Starting external programs: always with an argument vector, never through a
// shell, with the environment inherited. Errors from starting a program are
// the operating system's text (see system_error_text).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace platform {

struct ProgramCall {
  std::string program;                                     // absolute path, also passed as argv[0]
  std::vector<std::string> arguments;                      // argv[1..]
  std::optional<std::filesystem::path> working_directory;  // none: ours
};

// How a program ended: an exit code, or the signal that killed it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code == 0; }
};

struct CapturedOutput {
  ExitStatus status;
  std::string standard_output;  // raw bytes
  std::string standard_error;   // raw bytes
};

// Runs the program with an empty standard input, collects its whole standard
// output and error and waits for it without a time limit. Fails only when the
// program cannot be started (working directory included).
Result<CapturedOutput> run_captured(const ProgramCall& call);

// Runs the program with our own standard streams and waits for it.
Result<ExitStatus> run_with_own_streams(const ProgramCall& call);

// Starts the program with our own standard streams and does not wait for it.
// It is reparented away from us at once, so it never lingers as our zombie.
Result<void> start_detached(const ProgramCall& call);

// The OS description of an error number followed by " (os error N)".
std::string system_error_text(int error_number);

}  // namespace platform
