/*
 * Turns the dialog extension's open and save calls into a FileDialogRequest, hands it to a
 * FileChooser and answers the page with what was picked. read_file_dialog_request reads an
 * optional options object through CallArgs and checks for a failure at the end.
 * DialogCommands::handle rejects a bad request; otherwise it waits for the chooser's callback,
 * adds each picked path to the shared FsScope and then resolves.
 */
#include "platform/extensions/file_dialogs.h"

#include "platform/bridge/call_args.h"

namespace platform {

using nlohmann::json;

Result<FileDialogRequest> read_file_dialog_request(const CommandCall& call) {
  FileDialogRequest request;
  // Any name other than "save" gives Open; handle only lets "open" and "save" through.
  request.kind = call.name == "save" ? FileDialogRequest::Kind::Save : FileDialogRequest::Kind::Open;
  request.window_label = call.window_label;
  CallArgs in(call.name, call.args, CallArgs::Texts::Brief);
  std::optional<CallArgs> options = in.optional_object("options");
  // Without an options object the request keeps its defaults, unless in already holds a failure.
  if (!options) {
    if (!in) return in.failure();
    return request;
  }
  request.title = options->optional_text("title");
  request.default_path = options->optional_text("defaultPath");
  // directory and multiple are read only for Open; on Save they stay false.
  if (request.kind == FileDialogRequest::Kind::Open) {
    request.directory = options->optional_flag("directory").value_or(false);
    request.multiple = options->optional_flag("multiple").value_or(false);
  }
  if (const json* filters = options->optional_list("filters")) {
    for (const json& filter : *filters) {
      if (!filter.is_object() || !filter.contains("name") || !filter["name"].is_string() ||
          !filter.contains("extensions") || !filter["extensions"].is_array()) {
        // The first malformed entry stops the loop, and no later filters are read.
        options->refuse("filters", "expected {name, extensions} entries");
        break;
      }
      if (!options->check_text("filters", filter["name"])) break;
      FileDialogFilter out{filter["name"].get<std::string>(), {}};
      for (const json& extension : filter["extensions"]) {
        // A non-text extension stops only the inner loop; the filter is still pushed with the
        // extensions read before it.
        if (!options->check_text("filters", extension, "texts as extensions")) break;
        out.extensions.push_back(extension.get<std::string>());
      }
      request.filters.push_back(std::move(out));
    }
  }
  if (!in) return in.failure();
  return request;
}

DialogCommands::DialogCommands(std::shared_ptr<FsScope> scope, FileChooser chooser)
    : scope_(std::move(scope)), chooser_(std::move(chooser)) {}

bool DialogCommands::handle(CommandCall& call) {
  if (call.name != "open" && call.name != "save") return false;
  auto request = read_file_dialog_request(call);
  if (!request.ok()) {
    call.responder.reject(request.error());
    return true;
  }
  // Only an Open request with multiple answers with the whole list; any other answers with the
  // first picked path alone.
  const bool many = request->kind == FileDialogRequest::Kind::Open && request->multiple;
  chooser_(*request, [scope = scope_, responder = call.responder, many](FileDialogPicked picked) {
    // A cancel or an empty pick resolves null, and no path joins the scope.
    if (!picked || picked->empty()) return responder.resolve(nullptr);
    // A picked folder admits itself, not what lies below it: the page never
    // writes into a picked folder.
    for (const std::string& path : *picked) scope->allow_path(path, /*recursive=*/false);
    if (many) return responder.resolve(*picked);
    responder.resolve(picked->front());
  });
  return true;
}

}  // namespace platform
