#include "context/embedded_assets.h"

#include "context/generated_assets.h"

namespace vantrel {

platform::PageAssetTable embedded_page_assets() {
  platform::PageAssetTable table;
  for (const auto& asset : generated::page_assets) {
    table.add(std::string(asset.path), asset.brotli);
  }
  table.add_global_hash({platform::CspHashKind::Script, std::string(generated::page_script_hash)});
  // The page document holds no inline script or style of its own.
  table.set_document_hashes("/index.html", {});
  return table;
}

platform::RgbaImage default_window_icon() {
  return platform::RgbaImage{generated::window_icon_size, generated::window_icon_size, generated::window_icon_rgba};
}

}  // namespace vantrel
