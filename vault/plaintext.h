#pragma once
// Reading an opened vault's plaintext: the bytes are turned into text and parsed as one JSON text.
//
// The text is UTF-8, with a UTF-8 byte-order mark at its start dropped. A plaintext that starts
// with a UTF-16 or UTF-32 byte-order mark is read in that encoding (the mark dropped); without a
// mark, the zero bytes among the first four bytes tell UTF-16 and UTF-32 text apart from UTF-8
// (RFC 4627, section 3). Bytes that are not valid in the chosen encoding fail.
#include <cstdint>
#include <span>

#include "vault/secure_json.h"
#include "vault/secure_memory.h"

namespace amberlocker {

// The plaintext as UTF-8 text. Raises VaultError when it is not valid in its encoding.
SecureBytes plaintext_to_utf8(std::span<const std::uint8_t> plaintext);

// The one JSON value that the plaintext holds: white space around it is allowed, nothing else, and
// the whole plaintext counts (a NUL byte ends nothing; one anywhere fails). Raises VaultError
// otherwise.
SecureJson parse_plaintext(std::span<const std::uint8_t> plaintext);

}  // namespace amberlocker
