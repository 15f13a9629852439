#pragma once
// The cryptographically strong random source.
#include <cstdint>
#include <span>

namespace amberlocker {

// Fills `out` with fresh random bytes. Raises VaultError when the source cannot deliver them.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace amberlocker
