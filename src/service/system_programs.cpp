/*
 * Holds one process-wide set of program paths, which an override swaps out and restores when
 * destroyed. Nested overrides unwind correctly only in reverse order of creation.
 */
#include "service/system_programs.h"

#include <utility>

namespace vantrel {
namespace {

SystemPrograms& current() {
  static SystemPrograms programs;
  return programs;
}

}  // namespace

const SystemPrograms& system_programs() { return current(); }

SystemProgramsOverride::SystemProgramsOverride(SystemPrograms replacement)
    : previous_(std::exchange(current(), std::move(replacement))) {}

SystemProgramsOverride::~SystemProgramsOverride() { current() = std::move(previous_); }

}  // namespace vantrel
