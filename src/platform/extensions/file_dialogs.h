#pragma once
// The dialog extension's "plugin:dialog|open" and "plugin:dialog|save": the
// request read from the call, a chooser that shows it, and the answer. Every
// picked path joins the file-system extension's own allow list for the run.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/bridge.h"
#include "platform/core/result.h"
#include "platform/scope/fs_scope.h"

namespace platform {

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  bool directory = false;  // open only
  bool multiple = false;   // open only
  std::vector<FileDialogFilter> filters;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::string window_label;  // the dialog is modal to this window
};

// The picked paths, or nullopt when the user cancelled.
using FileDialogPicked = std::optional<std::vector<std::string>>;
// Shows the dialog and calls back once, on the main loop.
using FileChooser = std::function<void(const FileDialogRequest&, std::function<void(FileDialogPicked)>)>;

Result<FileDialogRequest> read_file_dialog_request(const CommandCall& call);

class DialogCommands {
 public:
  DialogCommands(std::shared_ptr<FsScope> scope, FileChooser chooser);

  // False for a command the dialog extension does not have.
  bool handle(CommandCall& call);

 private:
  std::shared_ptr<FsScope> scope_;
  FileChooser chooser_;
};

}  // namespace platform
