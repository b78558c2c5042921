#pragma once
// What the desktop framework is told about the application, taken from the
// built-in context.

#include "context/app_context.h"
#include "platform/desktop/application.h"

namespace vantrel {

// The context must outlive the returned configuration (the asset server and
// the icon refer to it).
platform::AppConfig make_app_config(const AppContext& context);

}  // namespace vantrel
