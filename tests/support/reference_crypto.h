#pragma once
// Cryptography computed apart from the product's code, for tests that check the product's bytes:
// OpenSSL's own PBKDF2 and AES-256-CTR on POSIX systems, CNG's own PBKDF2 and AES-256 on Windows.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace amberlocker::testing {

std::vector<std::uint8_t> reference_pbkdf2_sha512(const std::string& password, std::span<const std::uint8_t> salt,
                                                  std::uint32_t iterations, std::size_t length);

// XORs `data` with AES-256 in counter mode from the 16-byte counter block `counter`.
void reference_aes256_ctr(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> counter,
                          std::span<std::uint8_t> data);

}  // namespace amberlocker::testing
