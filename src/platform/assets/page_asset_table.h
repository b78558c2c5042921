#pragma once
// The page's files as the program carries them: each one Brotli-compressed,
// looked up by its exact path ("/index.html"), plus the hash sources that the
// asset server adds to a document's Content-Security-Policy.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class CspHashKind { Script, Style };

// A CSP hash source exactly as it goes into the policy, quotes included:
// "'sha256-<base64>'".
struct CspHash {
  CspHashKind kind = CspHashKind::Script;
  std::string source;
  bool operator==(const CspHash&) const = default;
};

class PageAssetTable {
 public:
  // The table does not copy the bytes: the embedded assets are static arrays
  // that stay compressed for the whole run. `brotli` must outlive the table.
  void add(std::string path, std::span<const std::uint8_t> brotli);
  void add_global_hash(CspHash hash);
  void set_document_hashes(std::string path, std::vector<CspHash> hashes);

  // Exact lookup; absent when the table has no such path.
  std::optional<std::span<const std::uint8_t>> find(std::string_view path) const;
  std::vector<std::string> paths() const;

  const std::vector<CspHash>& global_hashes() const { return global_hashes_; }
  // The document's own hashes; empty when it has none.
  const std::vector<CspHash>& document_hashes(std::string_view path) const;

 private:
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> assets_;
  std::vector<CspHash> global_hashes_;
  std::map<std::string, std::vector<CspHash>, std::less<>> document_hashes_;
};

}  // namespace platform
