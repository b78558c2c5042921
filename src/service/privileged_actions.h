#pragma once
// The three kinds of root runs the page may ask for: a service action on an
// allowed unit, a root shell command through the backend, and a workflow from
// a fixed table. Anything outside the allow-lists starts nothing.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace vantrel {

inline constexpr std::array<std::string_view, 3> kAllowedServiceActions{"start", "stop", "restart"};
inline constexpr std::array<std::string_view, 2> kAllowedServiceUnits{"vantrel.service", "vantrel-api.service"};

// The pkexec argument lists of a workflow, in order, for the given project
// root; nullopt for a name that may not run as root.
std::optional<std::vector<std::vector<std::string>>> privileged_workflow_steps(
    std::string_view workflow, const std::filesystem::path& project_root);

platform::Result<std::string> execute_privileged_service(const std::string& action, const std::string& unit);
platform::Result<std::string> execute_privileged_terminal(const std::string& command,
                                                          const std::string& working_directory);
platform::Result<std::string> execute_privileged_workflow(const std::string& workflow);

}  // namespace vantrel
