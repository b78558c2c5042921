#pragma once
// "data:" addresses are answered from their own content, as a browser's fetch
// would: the media type before the comma, the percent-decoded (or base64)
// bytes after it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.h"

namespace platform {

struct DataUrlContent {
  std::string mime_type;  // the Content-Type of the answer
  std::vector<std::uint8_t> body;
};

// nullopt when the address is not a well-formed data URL (no comma, bad base64).
std::optional<DataUrlContent> read_data_url(const Url& url);

}  // namespace platform
