#pragma once
// Brotli decoding of one stored asset (RFC 7932).

#include <cstdint>
#include <span>
#include <string>

#include "platform/core/result.h"

namespace platform {

Result<std::string> decompress_brotli(std::span<const std::uint8_t> compressed);

}  // namespace platform
