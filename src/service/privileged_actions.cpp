/*
 * Turns the page's root requests into pkexec runs. Each entry point first checks its input against
 * an allow-list or the fixed workflow table. It then builds argument lists that start with the
 * service helper or the project's Python backend, and hands them to run_pkexec with the freshly
 * resolved project root as working directory.
 */
#include "service/privileged_actions.h"

#include <algorithm>
#include <system_error>

#include "platform/core/utf8.h"
#include "service/privileged_run.h"
#include "service/program_text.h"
#include "service/project_root.h"
#include "service/system_programs.h"

namespace vantrel {
namespace fs = std::filesystem;

namespace {

// Exact comparison, so "Start" or "start " is not in the list.
template <std::size_t N>
bool allowed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Argument lists need text, so native path bytes that are not well-formed UTF-8 are repaired
// rather than refused.
std::string path_text(const fs::path& path) { return platform::to_well_formed_utf8(path.native()); }

struct BackendPaths {
  std::string python, main;
};

BackendPaths backend_paths(const fs::path& root) {
  // Fixed below the root, e.g. /opt/p gives /opt/p/.venv/bin/python and /opt/p/src/main.py.
  return {path_text(root / ".venv/bin/python"), path_text(root / "src/main.py")};
}

std::vector<std::string> helper_systemctl(std::string_view action, std::string_view unit) {
  // systemctl is reached through the service helper, not named to pkexec directly; the result is
  // one complete pkexec argument list.
  return {system_programs().service_helper, "systemctl", std::string(action), std::string(unit)};
}

}  // namespace

std::optional<std::vector<std::vector<std::string>>> privileged_workflow_steps(std::string_view workflow,
                                                                               const fs::path& project_root) {
  // Stopping takes the API down before the main unit; starting goes the other way.
  if (workflow == "stop_stack") {
    return {{helper_systemctl("stop", "vantrel-api.service"), helper_systemctl("stop", "vantrel.service")}};
  }
  if (workflow == "start_stack" || workflow == "restart_stack") {
    const std::string_view action = workflow == "start_stack" ? "start" : "restart";
    return {{helper_systemctl(action, "vantrel.service"), helper_systemctl(action, "vantrel-api.service")}};
  }
  if (workflow == "install_and_validate" || workflow == "repair_and_validate") {
    BackendPaths backend = backend_paths(project_root);
    // Both workflow names give the same single step, the backend's install command.
    return {{{backend.python, backend.main, "install"}}};
  }
  // Any other name, the empty one included, gives no steps.
  return std::nullopt;
}

platform::Result<std::string> execute_privileged_service(const std::string& action, const std::string& unit) {
  if (!allowed(kAllowedServiceActions, action)) {
    return platform::fail("Diese Dienstaktion ist nicht freigegeben.");
  }
  if (!allowed(kAllowedServiceUnits, unit)) {
    return platform::fail("Dieser Dienst ist nicht freigegeben.");
  }
  // Reached only after both checks, so only the three listed actions on the two listed units can
  // run.
  auto run = run_pkexec(helper_systemctl(action, unit), project_root());
  if (!run) return platform::fail(run.error());
  return "Dienstaktion abgeschlossen: " + action + " " + unit;
}

platform::Result<std::string> execute_privileged_terminal(const std::string& command,
                                                          const std::string& working_directory) {
  // A command of only white space, e.g. " \t", is refused before any authorisation prompt.
  if (trim_white_space(command).empty()) {
    return platform::fail("Root-Befehl darf nicht leer sein.");
  }
  const fs::path root = project_root();
  // Relative to our own working directory, not to the project root.
  std::error_code error;
  // canonical requires the path to exist and resolves links and relative parts, so the backend
  // gets an absolute path.
  const fs::path directory = fs::canonical(fs::path(working_directory), error);
  if (error) return platform::fail("Arbeitsverzeichnis ist ungueltig.");

  BackendPaths backend = backend_paths(root);
  // The command travels as one unsplit argument after --shell-command.
  return run_pkexec({backend.python, backend.main, "root-shell", "--shell-command", command, "--working-directory",
                     path_text(directory), "--confirm-root-shell"},
                    root);
}

platform::Result<std::string> execute_privileged_workflow(const std::string& workflow) {
  const fs::path root = project_root();
  auto steps = privileged_workflow_steps(workflow, root);
  if (!steps) {
    return platform::fail("Dieser Workflow ist nicht fuer Root-Ausfuehrung freigegeben.");
  }
  // Each step is its own pkexec run and authorisation; the first failure ends
  // the workflow and nothing is undone.
  for (const auto& step : *steps) {
    if (auto run = run_pkexec(step, root); !run) return platform::fail(run.error());
  }
  return "Privilegierter Workflow abgeschlossen: " + workflow;
}

}  // namespace vantrel
