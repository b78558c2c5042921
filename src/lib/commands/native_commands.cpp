#include "lib/commands/native_commands.h"

#include <string>
#include <type_traits>

#include "lib/commands/external_link.h"
#include "platform/desktop/bridge_protocol.h"
#include "service/privileged_actions.h"
#include "service/privileged_run.h"
#include "service/service_status.h"

namespace vantrel {
namespace {

using nlohmann::json;

const json* find_argument(const json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &*found;
}

template <class T>
platform::Result<T> argument(std::string_view command, const json& arguments, std::string_view key) {
  const json* value = find_argument(arguments, key);
  if (value == nullptr) {
    return platform::fail(platform::bridge::missing_key_text(command, key));
  }
  if constexpr (std::is_same_v<T, bool>) {
    if (!value->is_boolean()) {
      return platform::fail(platform::bridge::wrong_type_text(command, key, "a boolean", *value));
    }
    return value->get<bool>();
  } else {
    if (!value->is_string()) {
      return platform::fail(platform::bridge::wrong_type_text(command, key, "a string", *value));
    }
    return value->get<std::string>();
  }
}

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

std::optional<CommandAnswer> dispatch_command(std::string_view name, const json& arguments,
                                              NativeCommandHost& host) {
  if (name == "open_external_url") {
    auto url = argument<std::string>(name, arguments, "url");
    if (!url) return platform::fail(url.error());
    return null_answer(open_external_url(*url));
  }
  if (name == "get_background_mode") return json(get_background_mode());
  if (name == "set_background_mode") {
    auto enabled = argument<bool>(name, arguments, "enabled");
    if (!enabled) return platform::fail(enabled.error());
    return null_answer(set_background_mode(host.background_mode_ui(), *enabled));
  }
  if (name == "shutdown_workstation") return null_answer(shutdown_workstation(host));
  if (name == "ensure_workstation_services") {
    auto started = ensure_workstation_services();
    if (!started) return platform::fail(started.error());
    return json(*started);
  }
  if (name == "execute_privileged_service") {
    auto action = argument<std::string>(name, arguments, "action");
    if (!action) return platform::fail(action.error());
    auto unit = argument<std::string>(name, arguments, "unit");
    if (!unit) return platform::fail(unit.error());
    return text_answer(execute_privileged_service(*action, *unit));
  }
  if (name == "execute_privileged_workflow") {
    auto workflow = argument<std::string>(name, arguments, "workflow");
    if (!workflow) return platform::fail(workflow.error());
    return text_answer(execute_privileged_workflow(*workflow));
  }
  if (name == "execute_privileged_terminal") {
    auto command = argument<std::string>(name, arguments, "command");
    if (!command) return platform::fail(command.error());
    auto working_directory = argument<std::string>(name, arguments, "workingDirectory");
    if (!working_directory) return platform::fail(working_directory.error());
    return text_answer(execute_privileged_terminal(*command, *working_directory));
  }
  return std::nullopt;
}

}  // namespace vantrel
