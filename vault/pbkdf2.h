#pragma once
// PBKDF2 (RFC 8018) with HMAC-SHA-512 as its pseudo-random function.
#include <cstdint>
#include <span>

namespace amberlocker {

// Fills `out` with the key derived from `password` and `salt`. The HMAC's inner and outer SHA-512
// states are computed once per call, so that each iteration costs exactly two SHA-512
// compressions: OpenSSL's on POSIX systems (platform/posix/pbkdf2.cpp), CNG's on Windows
// (platform/windows/pbkdf2.cpp). Raises VaultError when `iterations` is 0.
void pbkdf2_hmac_sha512(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, std::span<std::uint8_t> out);

}  // namespace amberlocker
