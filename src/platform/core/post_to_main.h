#pragma once

#include <functional>

namespace platform {

// Runs a task on the caller's main loop (g_main_context_invoke in the program,
// a plain queue in tests). May be called from any thread.
using PostToMain = std::function<void(std::function<void()>)>;

}  // namespace platform
