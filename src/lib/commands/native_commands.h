#pragma once
// The page's eight native commands: the names and argument keys the page
// uses, the argument checks the bridge answers with, and the bodies.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge/call_args.h"
#include "platform/core/result.h"
#include "service/background_mode.h"

namespace vantrel {

// What the commands need from the running desktop program.
class NativeCommandHost {
 public:
  virtual ~NativeCommandHost() = default;
  virtual BackgroundModeUi& background_mode_ui() = 0;
  // Asks the event loop to end with `status` once the current call has been
  // answered.
  virtual void request_exit(int status) = 0;
};

// The answer to a recognised command: its JSON value or its failure text.
using CommandAnswer = platform::Result<nlohmann::json>;

// One command's body: reads its arguments from `in`, then runs.
using NativeCommand = std::function<CommandAnswer(platform::CallArgs& in, NativeCommandHost& host)>;

// The commands by name; a second command of a name already there is refused
// (std::logic_error), so no name can quietly shadow another.
class NativeCommandTable {
 public:
  NativeCommandTable& add(std::string name, NativeCommand body);
  // nullptr for a name not in the table (names are matched exactly).
  const NativeCommand* find(std::string_view name) const;

 private:
  std::map<std::string, NativeCommand, std::less<>> commands_;
};

// The program's eight.
const NativeCommandTable& native_commands();

// nullopt for a name that is not one of ours; the bridge then answers
// "Command {name} not found".
std::optional<CommandAnswer> dispatch_command(std::string_view name, const nlohmann::json& arguments,
                                              NativeCommandHost& host);

// Starts the stack unless both units are active; true when it had to.
platform::Result<bool> ensure_workstation_services();

// Stops the stack and, when that worked, asks the program to end.
platform::Result<void> shutdown_workstation(NativeCommandHost& host);

}  // namespace vantrel
