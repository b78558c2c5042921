#pragma once
// Reading a call posted on the script-message channel straight from its
// script value, in the order of the admission: the key alone, then the
// command's name, and only once the call is admitted its headers and
// arguments, each within its bound and each a whole text (a string that is
// not well-formed UTF-16 is refused, never cut). The raw bytes' string is
// moved into bytes, never copied into JSON text and parsed again.

#include <jsc/jsc.h>

#include "platform/bridge/bridge_protocol.h"

namespace platform::bridge {

// The key of a message, read before anything else of it; nullopt when the
// message is no object or its key no text of at most kMaxKeyLength
// characters. Nothing else of the message is looked at before the key passed.
std::optional<std::string> read_message_key(JSCValue* message);

// The command a message whose key has passed calls, read before anything
// else it carries. nullopt for a malformed message (a field besides the
// envelope's own, a name that is no text): it is dropped like a call with a
// wrong key. A name that is too long or not a whole text is the call's
// refusal, with its text.
std::optional<Result<std::string>> read_message_command(JSCValue* message);

// The rest of the call, once it is admitted. Raw bytes longer than
// max_raw_bytes and JSON arguments or headers longer than max_json_bytes are
// not copied: the call is refused with their texts.
struct MessageBounds {
  std::size_t max_raw_bytes = kMaxRawArguments;
  std::size_t max_json_bytes = kMaxJsonArguments;
};
Result<CallInput> read_message_input(JSCValue* message, MessageBounds bounds = {});

// All of a message at once (its command, headers and arguments); a failure
// here means a malformed message.
Result<MessageCall> read_message_envelope(JSCValue* message, std::size_t max_raw_bytes = kMaxRawArguments);

}  // namespace platform::bridge
