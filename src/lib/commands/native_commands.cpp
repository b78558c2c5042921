/*
 * Keeps the page's native commands in a name-keyed table and sends a bridge call to the matching
 * body. Each body reads its named arguments through CallArgs and answers the first argument
 * failure. Otherwise it calls the service function and turns its Result into a CommandAnswer:
 * strings become JSON strings, void becomes JSON null, and booleans become JSON booleans.
 * dispatch_command returns nullopt for unknown names, so the bridge answers those itself.
 */
#include "lib/commands/native_commands.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "lib/commands/external_link.h"
#include "service/privileged_actions.h"
#include "service/privileged_run.h"
#include "service/service_status.h"

namespace vantrel {
namespace {

using nlohmann::json;

CommandAnswer text_answer(platform::Result<std::string> result) {
  if (!result) return platform::fail(result.error());
  return json(std::move(*result));
}

CommandAnswer null_answer(const platform::Result<void>& result) {
  if (!result) return platform::fail(result.error());
  return json(nullptr);
}

}  // namespace

platform::Result<bool> ensure_workstation_services() {
  // Both units are always asked, in this order.
  const bool main_active = service_active("vantrel.service");
  const bool api_active = service_active("vantrel-api.service");
  // Nothing is started when both units report active. A single inactive unit is enough to run the
  // helper with "stack" "start".
  if (main_active && api_active) return false;
  auto started = run_service_helper({"stack", "start"});
  if (!started) return platform::fail(started.error());
  return true;
}

platform::Result<void> shutdown_workstation(NativeCommandHost& host) {
  // Exit is requested only after the helper reports a successful stop. On failure the program
  // keeps running and the page gets the failure text.
  auto stopped = run_service_helper({"stack", "stop"});
  if (!stopped) return platform::fail(stopped.error());
  // The event loop ends only after this call's answer has gone to the page.
  host.request_exit(0);
  return {};
}

NativeCommandTable& NativeCommandTable::add(std::string name, NativeCommand body) {
  // Two bodies for one name would leave one of them never run: a fault of
  // the program, not of the call.
  if (!commands_.emplace(name, std::move(body)).second) {
    throw std::logic_error("native command registered twice: " + name);
  }
  return *this;
}

const NativeCommand* NativeCommandTable::find(std::string_view name) const {
  // The std::less<> comparator lets the string_view be looked up without building a std::string.
  // The returned pointer stays valid while the table is not changed.
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

// The table is a function-local static, built on the first call and shared by every later one, so
// a duplicate name throws from that first call.
const NativeCommandTable& native_commands() {
  // Each body reads its arguments in the order of the command's table; the
  // first that fails is the answer and the body does not run.
  static const NativeCommandTable table =
      NativeCommandTable()
          .add("open_external_url",
               [](platform::CallArgs& in, NativeCommandHost&) -> CommandAnswer {
                 const std::string url = in.text("url");
                 if (!in) return in.failure();
                 return null_answer(open_external_url(url));
               })
          .add("get_background_mode",
               [](platform::CallArgs&, NativeCommandHost&) -> CommandAnswer { return json(get_background_mode()); })
          .add("set_background_mode",
               [](platform::CallArgs& in, NativeCommandHost& host) -> CommandAnswer {
                 const bool enabled = in.flag("enabled");
                 if (!in) return in.failure();
                 return null_answer(set_background_mode(host.background_mode_ui(), enabled));
               })
          .add("shutdown_workstation",
               [](platform::CallArgs&, NativeCommandHost& host) -> CommandAnswer {
                 return null_answer(shutdown_workstation(host));
               })
          .add("ensure_workstation_services",
               [](platform::CallArgs&, NativeCommandHost&) -> CommandAnswer {
                 // true when the helper had to start the stack, false when both units were already
                 // active; the page receives it as a JSON boolean.
                 auto started = ensure_workstation_services();
                 if (!started) return platform::fail(started.error());
                 return json(*started);
               })
          .add("execute_privileged_service",
               [](platform::CallArgs& in, NativeCommandHost&) -> CommandAnswer {
                 const std::string action = in.text("action"), unit = in.text("unit");
                 if (!in) return in.failure();
                 return text_answer(execute_privileged_service(action, unit));
               })
          .add("execute_privileged_workflow",
               [](platform::CallArgs& in, NativeCommandHost&) -> CommandAnswer {
                 const std::string workflow = in.text("workflow");
                 if (!in) return in.failure();
                 return text_answer(execute_privileged_workflow(workflow));
               })
          .add("execute_privileged_terminal", [](platform::CallArgs& in, NativeCommandHost&) -> CommandAnswer {
            const std::string command = in.text("command"), working_directory = in.text("workingDirectory");
            if (!in) return in.failure();
            return text_answer(execute_privileged_terminal(command, working_directory));
          });
  return table;
}

std::optional<CommandAnswer> dispatch_command(std::string_view name, const json& arguments, NativeCommandHost& host) {
  const NativeCommand* command = native_commands().find(name);
  // An unknown name builds no CallArgs and never reaches the host. A known name always gets its
  // body's result wrapped in the optional.
  if (command == nullptr) return std::nullopt;
  platform::CallArgs in(name, arguments);
  return (*command)(in, host);
}

}  // namespace vantrel
