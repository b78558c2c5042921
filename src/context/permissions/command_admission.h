#pragma once
// The grant check the command bridge runs on every call: the program's
// permission authority answering the bridge's admission query.

#include "context/permissions/permission_authority.h"
#include "platform/bridge/bridge.h"

namespace vantrel {

// The authority must outlive the returned check.
platform::CommandAdmission command_admission(const PermissionAuthority& authority);

}  // namespace vantrel
