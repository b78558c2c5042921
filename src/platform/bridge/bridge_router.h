#pragma once
// Admitting a call and handing it to its command, once its key has passed:
// the grant check, then the extension or the program's own handler.

#include <functional>
#include <string>
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_protocol.h"

namespace platform {

// Reads a call's headers and arguments; run only once the call is admitted,
// so a refused call costs nothing of what it carries.
using ReadCallInput = std::function<Result<bridge::CallInput>()>;

struct CallRequest {
  std::string command;  // full name as called
  std::string window_label;
  std::string webview_label;
  CallOrigin origin;
  ReadCallInput input;  // empty: no headers, no arguments
  std::uint64_t page_load = 0;
};

struct CommandRoutes {
  CommandAdmission admission;  // empty: nothing is granted
  CommandHandler native;       // the program's own commands
  // The handler of an extension by name; nullptr when there is none.
  std::function<const CommandHandler*(std::string_view extension)> extension;
};

void route_call(App& app, const CommandRoutes& routes, CallRequest request, Responder responder);

}  // namespace platform
