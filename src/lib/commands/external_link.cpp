/*
 * Checks a link from the page and hands it to the desktop's link opener as a detached process.
 */
#include "lib/commands/external_link.h"

#include "platform/process/process.h"
#include "platform/url/url.h"
#include "service/system_programs.h"

namespace vantrel {

platform::Result<void> open_external_url(std::string_view url) {
  auto parsed = platform::parse_url(url);
  if (!parsed) return platform::fail("Der externe Link ist ungueltig.");
  // Only http and https with a non-empty host pass, so links such as mailto: are refused before
  // any process starts.
  if ((parsed->scheme != "https" && parsed->scheme != "http") || !parsed->host || parsed->host->empty()) {
    return platform::fail("Nur absolute HTTP- und HTTPS-Links duerfen geoeffnet werden.");
  }
  // The opener may run as long as the browser does; it is left running.
  auto started =
      platform::start_detached(platform::ProgramCall{system_programs().xdg_open, {parsed->href()}, std::nullopt});
  if (!started) {
    return platform::fail("Externer Browser konnte nicht gestartet werden: " + started.error());
  }
  return {};
}

}  // namespace vantrel
