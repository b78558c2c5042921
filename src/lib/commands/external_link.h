#pragma once
// Opening a link from the page in the desktop's browser.

#include <string_view>

#include "platform/core/result.h"

namespace vantrel {

// Opens an absolute http or https URL with the desktop's link opener, in the
// parser's normalised form, without waiting for the opener.
platform::Result<void> open_external_url(std::string_view url);

}  // namespace vantrel
