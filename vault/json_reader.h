#pragma once
// Reading one JSON text (RFC 8259) straight into a SecureJson, every buffer on the way in secure
// memory. It reads what nlohmann::ordered_json::parse reads, to the same values: white space
// around the one value and nothing else; well-formed UTF-8 only; escapes with surrogate pairs,
// a lone surrogate refused; whole numbers as signed (negative) or unsigned 64-bit numbers when
// they fit, else as doubles, and a number too large for a double refused; a member name given
// twice keeps its first place and its last value; any depth of nesting (the reader keeps its own
// stack, not the call stack's). Where the library is laxer the reader keeps to the RFC: a
// byte-order mark is not white space, and a NUL byte does not end the text.
#include <optional>
#include <string_view>

#include "vault/secure_json.h"

namespace amberlocker {

// The value of `text`, or nullopt when it is not one JSON text.
std::optional<SecureJson> read_json(std::string_view text);

}  // namespace amberlocker
