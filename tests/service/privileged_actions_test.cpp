#include "service/privileged_actions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "fake_programs.h"

namespace {

namespace fs = std::filesystem;
using vantrel::testing::FakePrograms;
using vantrel::testing::RecordedCall;
using vantrel::testing::ScopedEnvironment;
using vantrel::testing::TempDirectory;
using Arguments = std::vector<std::string>;

const std::string kHelper = "/usr/local/libexec/vantrel-service-helper";

// A project root named by the environment, and fake programs.
class PrivilegedActions : public ::testing::Test {
 protected:
  PrivilegedActions() {
    vantrel::testing::make_project_root(root());
    fakes_.install("pkexec");
  }
  fs::path root() const { return temp_.path() / "project"; }
  std::string python() const { return (root() / ".venv/bin/python").string(); }
  std::string main_py() const { return (root() / "src/main.py").string(); }
  std::vector<RecordedCall> runs() const { return fakes_.calls("pkexec"); }

  TempDirectory temp_;
  ScopedEnvironment env_{"VANTREL_WORKSTATION_ROOT", (temp_.path() / "project").string()};
  FakePrograms fakes_;
};

TEST_F(PrivilegedActions, ServiceActionRunsTheHelpersSystemctl) {
  auto result = vantrel::execute_privileged_service("restart", "vantrel-api.service");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "Dienstaktion abgeschlossen: restart vantrel-api.service");
  EXPECT_EQ(runs(), (std::vector<RecordedCall>{{root(), {kHelper, "systemctl", "restart", "vantrel-api.service"}}}));

  fakes_.install("pkexec", "echo 'Job failed.' >&2; exit 1");
  auto failed = vantrel::execute_privileged_service("stop", "vantrel.service");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Job failed.");
}

TEST_F(PrivilegedActions, TerminalCommandReachesTheBackendAsOneUnchangedArgument) {
  fs::create_directories(temp_.path() / "work/sub");
  fs::create_directory_symlink(temp_.path() / "work", temp_.path() / "work-link");
  std::ofstream(temp_.path() / "work/file.txt");
  vantrel::testing::ScopedWorkingDirectory cwd(temp_.path() / "work");
  fakes_.install("pkexec", "printf '\\n  root-ausgabe \\n'");

  struct Case {
    std::string command, working_directory;
    fs::path canonical;
  } cases[] = {
      {"  ls -la; rm -rf / && echo $(id) `whoami` | tee 'x' \"y\" > /dev/null  ", "sub", temp_.path() / "work/sub"},
      {"echo hi", ".", temp_.path() / "work"},
      {"echo hi", (temp_.path() / "work-link/sub/..").string(), temp_.path() / "work"},
      {"cat file.txt", "file.txt", temp_.path() / "work/file.txt"},  // only resolving is checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.working_directory);
    const std::size_t before = runs().size();
    auto result = vantrel::execute_privileged_terminal(c.command, c.working_directory);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "root-ausgabe");
    ASSERT_EQ(runs().size(), before + 1);
    EXPECT_EQ(runs().back(), (RecordedCall{root(),
                                           {python(), main_py(), "root-shell", "--shell-command", c.command,
                                            "--working-directory", c.canonical.string(), "--confirm-root-shell"}}));
  }
}

TEST_F(PrivilegedActions, WorkflowsRunTheirStepsInOrder) {
  const auto helper = [](const char* action, const char* unit) {
    return Arguments{kHelper, "systemctl", action, unit};
  };
  const Arguments install{python(), main_py(), "install"};
  struct Case {
    std::string workflow;
    std::vector<Arguments> steps;
  } cases[] = {
      {"stop_stack", {helper("stop", "vantrel-api.service"), helper("stop", "vantrel.service")}},
      {"start_stack", {helper("start", "vantrel.service"), helper("start", "vantrel-api.service")}},
      {"restart_stack", {helper("restart", "vantrel.service"), helper("restart", "vantrel-api.service")}},
      {"install_and_validate", {install}},
      {"repair_and_validate", {install}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workflow);
    FakePrograms fakes;
    fakes.install("pkexec", "echo step output");
    auto result = vantrel::execute_privileged_workflow(c.workflow);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "Privilegierter Workflow abgeschlossen: " + c.workflow);
    std::vector<RecordedCall> expected;
    for (const Arguments& step : c.steps) expected.push_back({root(), step});
    EXPECT_EQ(fakes.calls("pkexec"), expected);
  }
}

TEST_F(PrivilegedActions, WorkflowStopsAtTheFirstFailingStep) {
  fakes_.install("pkexec", "echo 'Failed to stop vantrel-api.service.' >&2; exit 1");
  auto result = vantrel::execute_privileged_workflow("stop_stack");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Failed to stop vantrel-api.service.");
  EXPECT_EQ(runs(), (std::vector<RecordedCall>{{root(), {kHelper, "systemctl", "stop", "vantrel-api.service"}}}));

  // A second step that fails after a first that succeeded.
  FakePrograms fakes;
  fakes.install("pkexec", "[ \"$4\" = vantrel.service ] || exit 1");
  auto second = vantrel::execute_privileged_workflow("start_stack");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Root-Freigabe wurde abgebrochen oder die Aktion ist fehlgeschlagen.");
  EXPECT_EQ(fakes.calls("pkexec").size(), 2u);
}

TEST_F(PrivilegedActions, RefusalsStartNothing) {
  struct Case {
    const char* name;
    std::function<platform::Result<std::string>()> call;
    std::string error;
  } cases[] = {
      {"action and unit outside the lists",
       [] { return vantrel::execute_privileged_service("enable", "sshd.service"); },
       "Diese Dienstaktion ist nicht freigegeben."},
      {"capitalised action", [] { return vantrel::execute_privileged_service("Start", "vantrel.service"); },
       "Diese Dienstaktion ist nicht freigegeben."},
      {"unit outside the list", [] { return vantrel::execute_privileged_service("start", "vantrel"); },
       "Dieser Dienst ist nicht freigegeben."},
      {"unit with a trailing blank", [] { return vantrel::execute_privileged_service("stop", "vantrel.service "); },
       "Dieser Dienst ist nicht freigegeben."},
      {"blank root command", [] { return vantrel::execute_privileged_terminal(" \t\r\n ", "."); },
       "Root-Befehl darf nicht leer sein."},
      {"empty working directory", [] { return vantrel::execute_privileged_terminal("ls", ""); },
       "Arbeitsverzeichnis ist ungueltig."},
      {"missing working directory",
       [] { return vantrel::execute_privileged_terminal("ls", "/nonexistent/vantrel/dir"); },
       "Arbeitsverzeichnis ist ungueltig."},
      {"status_audit", [] { return vantrel::execute_privileged_workflow("status_audit"); },
       "Dieser Workflow ist nicht fuer Root-Ausfuehrung freigegeben."},
      {"workflow in another case", [] { return vantrel::execute_privileged_workflow("Start_stack"); },
       "Dieser Workflow ist nicht fuer Root-Ausfuehrung freigegeben."},
      {"workflow with a trailing blank", [] { return vantrel::execute_privileged_workflow("start_stack "); },
       "Dieser Workflow ist nicht fuer Root-Ausfuehrung freigegeben."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.call();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_TRUE(runs().empty());
}

}  // namespace
