#pragma once
// Reading a call posted on the script-message channel straight from its
// script value: each field of the envelope is taken as the string it is (the
// raw bytes' string moved, never copied into JSON text and parsed again),
// then the envelope's rules of bridge_protocol.h apply as they stand.

#include <jsc/jsc.h>

#include "platform/bridge/bridge_protocol.h"

namespace platform::bridge {

// The key of a message, read before anything else of it; nullopt when the
// message is no object or its key no text of at most kMaxKeyLength
// characters. Nothing else of the message is looked at before the key passed.
std::optional<std::string> read_message_key(JSCValue* message);

// The whole call of a message whose key has passed. Raw bytes longer than
// max_raw_bytes are not copied: the call is refused with
// raw_arguments_too_long_text().
Result<MessageCall> read_message_envelope(JSCValue* message, std::size_t max_raw_bytes = kMaxRawArguments);

}  // namespace platform::bridge
