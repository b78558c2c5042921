#include "lib/commands/native_commands.h"

#include <string>

#include "lib/commands/external_link.h"
#include "platform/bridge/call_args.h"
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
  if (main_active && api_active) return false;
  auto started = run_service_helper({"stack", "start"});
  if (!started) return platform::fail(started.error());
  return true;
}

platform::Result<void> shutdown_workstation(NativeCommandHost& host) {
  auto stopped = run_service_helper({"stack", "stop"});
  if (!stopped) return platform::fail(stopped.error());
  // The event loop ends only after this call's answer has gone to the page.
  host.request_exit(0);
  return {};
}

std::optional<CommandAnswer> dispatch_command(std::string_view name, const json& arguments, NativeCommandHost& host) {
  // Arguments are read in the order of the command's table; the first that
  // fails is the answer and the body does not run.
  platform::CallArgs in(name, arguments);
  if (name == "open_external_url") {
    const std::string url = in.text("url");
    if (!in) return in.failure();
    return null_answer(open_external_url(url));
  }
  if (name == "get_background_mode") return json(get_background_mode());
  if (name == "set_background_mode") {
    const bool enabled = in.flag("enabled");
    if (!in) return in.failure();
    return null_answer(set_background_mode(host.background_mode_ui(), enabled));
  }
  if (name == "shutdown_workstation") return null_answer(shutdown_workstation(host));
  if (name == "ensure_workstation_services") {
    auto started = ensure_workstation_services();
    if (!started) return platform::fail(started.error());
    return json(*started);
  }
  if (name == "execute_privileged_service") {
    const std::string action = in.text("action"), unit = in.text("unit");
    if (!in) return in.failure();
    return text_answer(execute_privileged_service(action, unit));
  }
  if (name == "execute_privileged_workflow") {
    const std::string workflow = in.text("workflow");
    if (!in) return in.failure();
    return text_answer(execute_privileged_workflow(workflow));
  }
  if (name == "execute_privileged_terminal") {
    const std::string command = in.text("command"), working_directory = in.text("workingDirectory");
    if (!in) return in.failure();
    return text_answer(execute_privileged_terminal(command, working_directory));
  }
  return std::nullopt;
}

}  // namespace vantrel
