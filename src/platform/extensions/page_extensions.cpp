/*
 * Builds the page's three extensions (dialog, fs and http). Each factory keeps its command object
 * in a shared slot that setup fills once an App exists, and until then handle answers false. The
 * dialog and fs extensions share one FsScope, so a picked or dropped path becomes writable.
 * Answers reach the main thread through App::post.
 */
#include "platform/extensions/page_extensions.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/extensions/file_dialogs.h"
#include "platform/extensions/gtk_file_chooser.h"
#include "platform/extensions/http_commands.h"
#include "platform/extensions/text_file_writer.h"

namespace platform {

namespace {

// Captures the App by reference, so the App must outlive every command object given this poster.
PostToMain posting_to(App& app) {
  return [&app](std::function<void()> task) { app.post(std::move(task)); };
}

}  // namespace

Extension dialog_extension(std::shared_ptr<FsScope> scope) {
  // Shared between the setup and handle lambdas, so handle sees the object setup creates later.
  auto commands = std::make_shared<std::unique_ptr<DialogCommands>>();
  Extension extension;
  extension.name = "dialog";
  extension.setup = [commands, scope = std::move(scope)](App& app) {
    FileChooser chooser = gtk_file_chooser(app);
#ifdef VANTREL_AUTOMATION
    // Test builds only: end-to-end tests answer the dialogs through a file.
    if (const char* answer_file = std::getenv("VANTREL_TEST_DIALOG_ANSWER"); answer_file && *answer_file) {
      chooser = file_answered_chooser(answer_file, posting_to(app));
    }
#endif
    *commands = std::make_unique<DialogCommands>(scope, std::move(chooser));
  };
  extension.handle = [commands](App&, CommandCall& call) { return *commands && (*commands)->handle(call); };
  return extension;
}

Extension fs_extension(std::shared_ptr<FsScope> scope) {
  auto commands = std::make_shared<std::unique_ptr<FsCommands>>();
  Extension extension;
  extension.name = "fs";
  extension.setup = [commands, scope = std::move(scope)](App& app) {
    *commands = std::make_unique<FsCommands>(scope, std::make_shared<AsyncRuntime>(), posting_to(app));
    app.on_file_drop([scope](const std::string&, const std::vector<std::string>& paths) {
      for (const std::string& path : paths) {
        std::error_code error;
        // A dropped folder is admitted with everything below it. The error_code keeps is_directory
        // from throwing, and a path it cannot check counts as a plain file.
        scope->allow_path(path, /*recursive=*/std::filesystem::is_directory(path, error));
      }
    });
  };
  extension.handle = [commands](App&, CommandCall& call) { return *commands && (*commands)->handle(call); };
  return extension;
}

Extension http_extension() {
  auto commands = std::make_shared<std::unique_ptr<HttpCommands>>();
  Extension extension;
  extension.name = "http";
  extension.setup = [commands](App& app) {
    *commands = std::make_unique<HttpCommands>(posting_to(app));
    // When a page load ends, its requests and bodies are released, so no handle outlives its load.
    app.on_page_load_end([commands](const std::string&, std::uint64_t load) {
      if (*commands) (*commands)->release(load);
    });
  };
  extension.handle = [commands](App&, CommandCall& call) { return *commands && (*commands)->handle(call); };
  return extension;
}

std::vector<Extension> page_extensions() {
  // Both dialog_extension and fs_extension get this one scope.
  auto scope = std::make_shared<FsScope>();
  std::vector<Extension> extensions;
  extensions.push_back(dialog_extension(scope));
  extensions.push_back(fs_extension(scope));
  extensions.push_back(http_extension());
  return extensions;
}

}  // namespace platform
