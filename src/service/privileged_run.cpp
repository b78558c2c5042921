/*
 * Runs root commands through pkexec and turns the process result into a Result. run_service_helper
 * only puts the helper program in front and fixes the working directory to the project root.
 */
#include "service/privileged_run.h"

#include "platform/core/utf8.h"
#include "platform/process/process.h"
#include "service/program_text.h"
#include "service/project_root.h"
#include "service/system_programs.h"

namespace vantrel {

platform::Result<std::string> run_pkexec(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& working_directory) {
  auto run = platform::run_captured(platform::ProgramCall{system_programs().pkexec, arguments, working_directory});
  if (!run) return platform::fail("Root-Freigabe konnte nicht gestartet werden: " + run.error());
  if (!run->status.success()) {
    // A refused or cancelled authentication looks the same as a failed action.
    std::string error(trim_white_space(platform::to_well_formed_utf8(run->standard_error)));
    if (error.empty()) {
      return platform::fail("Root-Freigabe wurde abgebrochen oder die Aktion ist fehlgeschlagen.");
    }
    return platform::fail(std::move(error));
  }
  return std::string(trim_white_space(platform::to_well_formed_utf8(run->standard_output)));
}

platform::Result<std::string> run_service_helper(const std::vector<std::string>& arguments) {
  std::vector<std::string> helper_call{system_programs().service_helper};
  // The helper becomes pkexec's first argument, so {"priority", "normal"} runs as pkexec <helper>
  // priority normal.
  helper_call.insert(helper_call.end(), arguments.begin(), arguments.end());
  return run_pkexec(helper_call, project_root());
}

}  // namespace vantrel
