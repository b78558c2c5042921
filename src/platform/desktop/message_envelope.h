#pragma once
// Reading a call posted on the script-message channel straight from its
// script value: each field of the envelope is taken as the string it is (the
// raw bytes' string moved, never copied into JSON text and parsed again),
// then the envelope's rules of bridge_protocol.h apply as they stand.

#include <jsc/jsc.h>

#include "platform/desktop/bridge_protocol.h"

namespace platform::bridge {

Result<MessageCall> read_message_envelope(JSCValue* message);

}  // namespace platform::bridge
