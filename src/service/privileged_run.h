#pragma once
// Every action that needs root rights goes through polkit's pkexec.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace vantrel {

// Runs pkexec with `arguments` in `working_directory`, stdin empty, and waits
// for it. Success: the trimmed standard output. Failure: the trimmed standard
// error, a fixed text when that is blank, or the start failure text.
platform::Result<std::string> run_pkexec(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& working_directory);

// Runs the privileged service helper through pkexec in the project root.
platform::Result<std::string> run_service_helper(const std::vector<std::string>& arguments);

}  // namespace vantrel
