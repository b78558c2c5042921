#include "platform/extensions/file_dialogs.h"

#include "platform/extensions/call_args.h"

namespace platform {

namespace {

using nlohmann::json;

Result<std::optional<std::string>> optional_text(const json& options, std::string_view command, const char* key) {
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return invalid_arg(command, std::string("options.") + key, "expected a text");
  return std::optional<std::string>(found->get<std::string>());
}

Result<bool> optional_flag(const json& options, std::string_view command, const char* key) {
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return false;
  if (!found->is_boolean()) return invalid_arg(command, std::string("options.") + key, "expected a boolean");
  return found->get<bool>();
}

}  // namespace

Result<FileDialogRequest> read_file_dialog_request(const CommandCall& call) {
  FileDialogRequest request;
  request.kind = call.name == "save" ? FileDialogRequest::Kind::Save : FileDialogRequest::Kind::Open;
  request.window_label = call.window_label;
  const std::string_view command = call.name;
  const auto options_entry = call.args.find("options");
  if (options_entry == call.args.end() || options_entry->is_null()) return request;
  const json& options = *options_entry;
  if (!options.is_object()) return invalid_arg(command, "options", "expected an object");

  auto title = optional_text(options, command, "title");
  if (!title.ok()) return Error{title.error()};
  request.title = *title;
  auto default_path = optional_text(options, command, "defaultPath");
  if (!default_path.ok()) return Error{default_path.error()};
  request.default_path = *default_path;
  if (request.kind == FileDialogRequest::Kind::Open) {
    auto directory = optional_flag(options, command, "directory");
    if (!directory.ok()) return Error{directory.error()};
    auto multiple = optional_flag(options, command, "multiple");
    if (!multiple.ok()) return Error{multiple.error()};
    request.directory = *directory;
    request.multiple = *multiple;
  }
  if (const auto filters = options.find("filters"); filters != options.end() && !filters->is_null()) {
    if (!filters->is_array()) return invalid_arg(command, "options.filters", "expected a list");
    for (const json& filter : *filters) {
      if (!filter.is_object() || !filter.contains("name") || !filter["name"].is_string() ||
          !filter.contains("extensions") || !filter["extensions"].is_array()) {
        return invalid_arg(command, "options.filters", "expected {name, extensions} entries");
      }
      FileDialogFilter out{filter["name"].get<std::string>(), {}};
      for (const json& extension : filter["extensions"]) {
        if (!extension.is_string()) return invalid_arg(command, "options.filters", "expected texts as extensions");
        out.extensions.push_back(extension.get<std::string>());
      }
      request.filters.push_back(std::move(out));
    }
  }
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
  const bool many = request->kind == FileDialogRequest::Kind::Open && request->multiple;
  chooser_(*request, [scope = scope_, responder = call.responder, many](FileDialogPicked picked) {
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
