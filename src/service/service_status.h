#pragma once
// Read-only questions to systemd. Both answer false on any failure.

#include <string>
#include <string_view>

namespace vantrel {

// systemctl is-active --quiet <unit> ended with status 0.
bool service_active(const std::string& unit);

// Background priority is on while the main unit's CPU weight is at most 10.
bool get_background_mode();

// The rule behind get_background_mode, over systemctl's result.
bool background_mode_from_cpu_weight(bool exited_successfully, std::string_view standard_output);

}  // namespace vantrel
