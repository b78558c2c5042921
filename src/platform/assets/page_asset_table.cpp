/*
 * Keeps the compressed assets and their CSP hashes in maps keyed by exact path. add and
 * set_document_hashes replace any earlier entry for the same path, global hashes only accumulate,
 * and the readers return views of what was stored.
 */
#include "platform/assets/page_asset_table.h"

namespace platform {

void PageAssetTable::add(std::string path, std::span<const std::uint8_t> brotli) {
  assets_.insert_or_assign(std::move(path), brotli);
}

void PageAssetTable::add_global_hash(CspHash hash) { global_hashes_.push_back(std::move(hash)); }

void PageAssetTable::set_document_hashes(std::string path, std::vector<CspHash> hashes) {
  document_hashes_.insert_or_assign(std::move(path), std::move(hashes));
}

std::optional<std::span<const std::uint8_t>> PageAssetTable::find(std::string_view path) const {
  const auto it = assets_.find(path);
  if (it == assets_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> PageAssetTable::paths() const {
  std::vector<std::string> out;
  out.reserve(assets_.size());
  // Map order, so the paths come out sorted.
  for (const auto& [path, bytes] : assets_) out.push_back(path);
  return out;
}

const std::vector<CspHash>& PageAssetTable::document_hashes(std::string_view path) const {
  // A function-local static, so the reference returned for an unknown path stays valid after the
  // call.
  static const std::vector<CspHash> none;
  const auto it = document_hashes_.find(path);
  return it == document_hashes_.end() ? none : it->second;
}

}  // namespace platform
