#pragma once
// The choosers behind the file dialogs: GTK's own, and in test builds one
// that answers from a file named by an environment variable.

#include <string>

#include "platform/desktop/application.h"
#include "platform/extensions/file_dialogs.h"
#include "platform/http/http_engine.h"

namespace platform {

// GTK's file chooser, modal to the request's window.
FileChooser gtk_file_chooser(App& app);

#ifdef VANTREL_AUTOMATION
// Test builds only. Answers each dialog from `answer_file`: one picked path
// per line, nothing for a cancelled dialog. The request itself is written as
// JSON next to it ("<answer_file>.request") so a test can check what the page
// asked for.
FileChooser file_answered_chooser(std::string answer_file, PostToMain post);
#endif

}  // namespace platform
