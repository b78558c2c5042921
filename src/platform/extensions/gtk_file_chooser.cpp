/*
 * Builds the FileChooser values that DialogCommands calls. gtk_file_chooser makes a
 * GtkFileChooserNative for each request, sets its action, modality, filters and starting path, and
 * gives a PendingDialog to the response signal. on_response takes that record back, collects the
 * picked filenames and calls done once. In automation builds, file_answered_chooser writes the
 * request as JSON beside an answer file, reads one path per line from that file and posts the
 * answer to the main loop.
 */
#include "platform/extensions/gtk_file_chooser.h"

#include <gtk/gtk.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "platform/desktop/gobject_ptr.h"
#include "platform/desktop/native.h"

namespace platform {

namespace {

// Keeps the dialog referenced and holds the callback between show and response.
struct PendingDialog {
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(FileDialogPicked)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Owned by the signal connection until the one response arrives.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // Taking ownership and disconnecting first means a second response can never reach the freed
  // record.
  g_signal_handlers_disconnect_by_data(dialog, data);
  FileDialogPicked picked;
  // Any response other than ACCEPT, such as cancel or closing the dialog, leaves picked as
  // nullopt, which DialogCommands treats as a cancel.
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item != nullptr; item = item->next) {
      // Each name is freed by GCharPtr, so g_slist_free below frees only the list nodes.
      GCharPtr name(static_cast<gchar*>(item->data));
      if (name) paths.emplace_back(name.get());
    }
    g_slist_free(files);
    picked = std::move(paths);
  }
  // done is moved out and pending reset before the call, so the dialog is released before done
  // runs.
  auto done = std::move(pending->done);
  pending.reset();
  done(std::move(picked));
}

// Cases in order: an existing folder becomes the current folder for either kind; an existing file
// is selected for Open; otherwise the parent folder is used when the path has a slash and that
// folder exists, and Save takes the last part as the suggested name. Saving to a missing
// /tmp/out.txt opens /tmp with the name out.txt; a bare out.txt only sets the name.
void apply_default_path(GtkFileChooser* chooser, const FileDialogRequest& request) {
  if (!request.default_path || request.default_path->empty()) return;
  const std::string& path = *request.default_path;
  const bool save = request.kind == FileDialogRequest::Kind::Save;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (!save && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
    return;
  }
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  // Without a slash g_path_get_dirname gives ".", so a bare name never sets the current folder.
  if (path.find('/') != std::string::npos && g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder.get());
  }
  if (save) {
    GCharPtr name(g_path_get_basename(path.c_str()));
    gtk_file_chooser_set_current_name(chooser, name.get());
  }
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileDialogFilter>& filters) {
  for (const FileDialogFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // "*" matches every name; any other extension becomes a suffix pattern, so "pdf" gives
      // "*.pdf".
      const std::string pattern = extension == "*" ? "*" : "*." + extension;
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

#ifdef VANTREL_AUTOMATION
nlohmann::json request_json(const FileDialogRequest& request) {
  nlohmann::json filters = nlohmann::json::array();
  for (const auto& filter : request.filters)
    filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
  return {{"kind", request.kind == FileDialogRequest::Kind::Save ? "save" : "open"},
          {"directory", request.directory},
          {"multiple", request.multiple},
          {"title", request.title ? nlohmann::json(*request.title) : nlohmann::json()},
          {"defaultPath", request.default_path ? nlohmann::json(*request.default_path) : nlohmann::json()},
          {"filters", std::move(filters)},
          {"window", request.window_label}};
}
#endif

}  // namespace

FileChooser gtk_file_chooser(App& app) {
  // The lambda captures app by reference, so app must outlive the returned chooser.
  return [&app](const FileDialogRequest& request, std::function<void(FileDialogPicked)> done) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (request.kind == FileDialogRequest::Kind::Save) {
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
    } else if (request.directory) {
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    }
    // An unknown window label gives a nullptr parent.
    GtkWindow* parent = native_window(app, request.window_label);
    auto pending = std::make_unique<PendingDialog>();
    pending->dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        request.title ? request.title->c_str() : nullptr, parent, action, nullptr, nullptr));
    pending->done = std::move(done);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->dialog.get()), TRUE);
    // Local files only, so get_filenames in on_response yields plain paths.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (request.kind == FileDialogRequest::Kind::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.kind == FileDialogRequest::Kind::Open) gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    add_filters(chooser, request.filters);
    apply_default_path(chooser, request);
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->dialog.get());
    // The released record now belongs to the signal connection until on_response frees it.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.release());
    gtk_native_dialog_show(dialog);
  };
}

#ifdef VANTREL_AUTOMATION
// The request is written before the answer is read. A missing or empty answer file gives nullopt,
// as a cancel does, and blank lines are skipped.
FileChooser file_answered_chooser(std::string answer_file, PostToMain post) {
  return [answer_file = std::move(answer_file), post = std::move(post)](const FileDialogRequest& request,
                                                                        std::function<void(FileDialogPicked)> done) {
    std::ofstream(answer_file + ".request") << request_json(request).dump() << '\n';
    std::vector<std::string> paths;
    std::ifstream in(answer_file);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) paths.push_back(line);
    }
    FileDialogPicked picked;
    if (!paths.empty()) picked = std::move(paths);
    // Answered later, like a real dialog.
    post([done = std::move(done), picked = std::move(picked)]() mutable { done(std::move(picked)); });
  };
}
#endif

}  // namespace platform
