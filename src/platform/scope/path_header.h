#pragma once
// The file path that the text-file writer is given in the call's "path"
// header: percent-encoded, either a plain path or a local "file" URL.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform {

// The path the header names, or the writer's refusal text: the header
// missing, not UTF-8 after decoding, a URL that is not a local file URL, or a
// path that climbs with "..".
Result<std::string> path_from_header(std::optional<std::string_view> header);

}  // namespace platform
