#pragma once
// GTK objects are touched only on the thread that owns the main loop; a call
// from elsewhere is refused with `refusal`.

#include <glib.h>

#include "platform/core/result.h"

namespace platform {

inline Result<void> on_main_thread(const char* refusal) {
  if (!g_main_context_is_owner(g_main_context_default())) return fail(refusal);
  return {};
}

}  // namespace platform
