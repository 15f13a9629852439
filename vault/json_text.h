#pragma once
// JSON text of a record as the vault file holds it: members in the order the value holds them,
// ", " between members and ": " after names, no other white space; the quotation mark and the
// backslash escaped with a backslash, \b \f \n \r \t for those controls, every other character
// outside U+0020..U+007E as \uXXXX in lowercase hex (characters above U+FFFF as a surrogate pair);
// the slash is not escaped. The text is pure ASCII.
#include <nlohmann/json.hpp>

#include "vault/secure_json.h"
#include "vault/secure_memory.h"

namespace amberlocker {

// Appends the JSON text of `value` to `out`. Raises VaultError for a string that is not UTF-8.
void write_json(const SecureJson& value, SecureBytes& out);
void write_json(const nlohmann::ordered_json& value, SecureBytes& out);

}  // namespace amberlocker
