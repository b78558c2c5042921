#include "platform/scope/path_header.h"

#include <cstdint>

#include "platform/core/ascii.h"
#include "platform/core/utf8.h"
#include "platform/scope/path_pattern.h"
#include "platform/url/url.h"

namespace platform {
namespace {

bool climbs(std::string_view path) {
  for (const std::string& component : split_path(path).components) {
    if (component == "..") return true;
  }
  return false;
}

const char kNotUtf8[] = "path is not a valid UTF-8";

}  // namespace

Result<std::string> path_from_header(std::optional<std::string_view> header) {
  if (!header) return fail("missing file path");
  std::string text = percent_decode(*header);
  if (!is_well_formed_utf8(text)) return fail(kNotUtf8);

  // A one-letter scheme is a drive letter, not a URL.
  if (std::optional<Url> url = parse_url(text); url && url->scheme.size() > 1) {
    if (url->scheme != "file" || (url->host && !url->host->empty() && *url->host != "localhost")) {
      return fail("URL is not a valid path");
    }
    text = percent_decode(url->pathname());
    if (!is_well_formed_utf8(text)) return fail(kNotUtf8);
    // An encoded "/" in a segment ("x%2F..") can still bring back a "..".
  }
  if (climbs(text)) {
    return fail("Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`");
  }
  return text;
}

}  // namespace platform
