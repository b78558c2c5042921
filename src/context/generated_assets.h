#pragma once
// Declarations of the data that tools/embed_assets generates into the build
// tree. Only embedded_assets.cpp reads them.

#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::generated {

struct EmbeddedAsset {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

extern const std::span<const EmbeddedAsset> page_assets;
extern const std::string_view page_script_hash;

extern const int window_icon_size;
extern const std::span<const std::uint8_t> window_icon_rgba;

}  // namespace vantrel::generated
