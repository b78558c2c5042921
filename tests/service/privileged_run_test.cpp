/*
 * Checks run_pkexec and run_service_helper by installing a shell script named pkexec through
 * FakePrograms, then comparing the returned result with the expected answer or error text. Each
 * case's behaviour string sets the script's exit status, standard output and error output. The
 * script's call log shows which working directory and arguments reached it. The cases expect the
 * following: exit status zero gives the trimmed standard output; any other end gives the trimmed
 * error output, or kCancelled when that is blank; and a start failure gives kMissing.
 */
#include "service/privileged_run.h"

#include <gtest/gtest.h>

#include "fake_programs.h"

namespace {

namespace fs = std::filesystem;
using vantrel::testing::FakePrograms;
using vantrel::testing::RecordedCall;
using vantrel::testing::TempDirectory;

// Expected error when the run fails and its error output trims to nothing.
const std::string kCancelled = "Root-Freigabe wurde abgebrochen oder die Aktion ist fehlgeschlagen.";
// Expected error when the program cannot be started at all, for a missing program and for a
// missing working directory alike.
const std::string kMissing = "Root-Freigabe konnte nicht gestartet werden: No such file or directory (os error 2)";

TEST(RunPkexec, ReadsTheOutcomeOfTheRun) {
  struct Case {
    const char* name;
    std::string behaviour;
    bool ok;
    std::string text;  // the answer or the error
  } cases[] = {
      {"success: trimmed output, error output ignored", "printf '  erledigt\\n\\n'; echo warnung >&2", true,
       "erledigt"},
      {"success with invalid bytes", "printf 'ok\\377'", true, "ok\xEF\xBF\xBD"},
      {"failure: trimmed error output, output ignored",
       "echo ausgabe; printf '\\n Error executing command as another user: Not authorized\\n' >&2; exit 127", false,
       "Error executing command as another user: Not authorized"},
      {"failure without error output", "echo ausgabe; exit 126", false, kCancelled},
      {"failure with blank error output", "printf ' \\n\\t' >&2; exit 1", false, kCancelled},
      {"killed by a signal", "echo fast >&2; kill -KILL $$", false, "fast"},
      {"killed without error output", "kill -TERM $$", false, kCancelled},
  };
  // One directory serves every case, but each case gets its own FakePrograms so the installed
  // script and its call log start fresh.
  TempDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePrograms fakes;
    fakes.install("pkexec", c.behaviour);
    auto run = vantrel::run_pkexec({"/usr/local/libexec/vantrel-service-helper", "stack", "start"}, dir.path());
    ASSERT_EQ(run.ok(), c.ok);
    // On success the dereferenced result is the answer, and on failure error() holds the text; the
    // signal cases show that death by a signal counts as failure and still reports the error
    // output.
    EXPECT_EQ(c.ok ? *run : run.error(), c.text);
  }
}

TEST(RunPkexec, PassesArgumentsAndWorkingDirectory) {
  TempDirectory dir;
  FakePrograms fakes;
  fakes.install("pkexec");
  // An argument with a space, an empty one and shell metacharacters must arrive unchanged and in
  // order; splitting, dropping or expansion by a shell would show in the recorded call.
  const std::vector<std::string> arguments{"/bin/x", "a b", "", "$(id); rm -rf / | `x`"};
  auto run = vantrel::run_pkexec(arguments, dir.path());
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(*run, "");
  EXPECT_EQ(fakes.calls("pkexec"), (std::vector<RecordedCall>{{dir.path(), arguments}}));
}

TEST(RunPkexec, StartFailuresCarryTheSystemErrorText) {
  TempDirectory dir;
  FakePrograms fakes;
  // No script is installed yet, so pkexec is a missing program.
  auto missing_program = vantrel::run_pkexec({"x"}, dir.path());
  ASSERT_FALSE(missing_program.ok());
  EXPECT_EQ(missing_program.error(), kMissing);

  fakes.install("pkexec");
  auto missing_directory = vantrel::run_pkexec({"x"}, dir.path() / "gone");
  ASSERT_FALSE(missing_directory.ok());
  EXPECT_EQ(missing_directory.error(), kMissing);
  // The missing working directory makes the start fail before the script runs, so its log holds no
  // call.
  EXPECT_TRUE(fakes.calls("pkexec").empty());
}

// The helper is expected to run in the project root taken from VANTREL_WORKSTATION_ROOT, with its
// fixed path placed before the given arguments.
TEST(RunServiceHelper, RunsTheHelperThroughPkexecInTheProjectRoot) {
  TempDirectory dir;
  vantrel::testing::make_project_root(dir.path() / "root");
  vantrel::testing::ScopedEnvironment root("VANTREL_WORKSTATION_ROOT", (dir.path() / "root").string());
  FakePrograms fakes;
  fakes.install("pkexec", "echo ' gestartet '");
  auto run = vantrel::run_service_helper({"stack", "start"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(*run, "gestartet");
  EXPECT_EQ(fakes.calls("pkexec"),
            (std::vector<RecordedCall>{
                {dir.path() / "root", {"/usr/local/libexec/vantrel-service-helper", "stack", "start"}}}));
}

}  // namespace
