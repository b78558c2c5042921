#pragma once
// The events the native side sends to the page.

#include <string_view>

namespace vantrel {

inline constexpr std::string_view kStatusRefreshEvent = "workstation-status-refresh";
inline constexpr std::string_view kBackgroundModeChangedEvent = "workstation-background-mode-changed";
inline constexpr std::string_view kShutdownRequestedEvent = "workstation-shutdown-requested";
inline constexpr std::string_view kTrayErrorEvent = "workstation-tray-error";

}  // namespace vantrel
