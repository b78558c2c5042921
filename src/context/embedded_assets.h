#pragma once
// The page assets and the window icon that the build embedded in the program.

#include "platform/assets/page_asset_table.h"
#include "platform/bridge/window_spec.h"

namespace vantrel {

// The four page assets (still compressed) with the page script's hash.
platform::PageAssetTable embedded_page_assets();

// 32 x 32 RGBA over constant pixel data.
platform::RgbaImage default_window_icon();

}  // namespace vantrel
