#pragma once
// The framework extensions the page uses beyond the built-in ones: the file
// dialogs ("dialog"), the text-file writer ("fs") and the HTTP bridge ("http").

#include <memory>
#include <vector>

#include "platform/desktop/application.h"
#include "platform/scope/fs_scope.h"

namespace platform {

// In registration order: dialog, fs, http. The dialog and fs extensions share
// one allow list of picked and dropped paths.
std::vector<Extension> page_extensions();

Extension dialog_extension(std::shared_ptr<FsScope> scope);
// Also admits every file or folder dropped onto a window (a folder with
// everything below it).
Extension fs_extension(std::shared_ptr<FsScope> scope);
Extension http_extension();

}  // namespace platform
