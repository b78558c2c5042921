/*
 * Asks systemctl whether a unit is active and whether the main unit runs at background priority,
 * read from its CPUWeight. A start failure, a non-zero exit or unreadable output answers false.
 */
#include "service/service_status.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/core/utf8.h"
#include "platform/process/process.h"
#include "service/program_text.h"
#include "service/system_programs.h"

namespace vantrel {

bool service_active(const std::string& unit) {
  auto run = platform::run_with_own_streams(
      platform::ProgramCall{system_programs().systemctl, {"is-active", "--quiet", unit}, {}});
  return run && run->success();
}

bool background_mode_from_cpu_weight(bool exited_successfully, std::string_view standard_output) {
  if (!exited_successfully || !platform::is_well_formed_utf8(standard_output)) return false;
  std::string_view number = trim_white_space(standard_output);
  // A leading plus is accepted, e.g. " +10\n" trims to "+10" and reads as 10, which is background.
  if (number.starts_with('+')) number.remove_prefix(1);
  // Digits only, so "-5" or a blank value is refused.
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::uint64_t weight = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), weight);
  // A value beyond uint64 fails from_chars as out of range and answers false; 10 or less means
  // background.
  return error == std::errc{} && end == number.data() + number.size() && weight <= 10;
}

bool get_background_mode() {
  auto run = platform::run_captured(platform::ProgramCall{
      system_programs().systemctl, {"show", "vantrel.service", "--property=CPUWeight", "--value"}, {}});
  return run && background_mode_from_cpu_weight(run->status.success(), run->standard_output);
}

}  // namespace vantrel
