#pragma once
// Keccak-256: Keccak with a 512-bit capacity and a 256-bit output, padded by the original Keccak
// rule whose first padding byte is 0x01. This is not FIPS 202 SHA3-256, which pads with 0x06.
#include <array>
#include <cstdint>
#include <span>

namespace amberlocker {

std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> message);

// The Keccak[512] sponge with a 256-bit output and `domain` as the first padding byte: 0x01 gives
// Keccak-256, 0x06 gives SHA3-256.
std::array<std::uint8_t, 32> sponge256(std::span<const std::uint8_t> message, std::uint8_t domain);

}  // namespace amberlocker
