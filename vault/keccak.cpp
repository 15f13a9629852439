/*
 * Computes 256-bit Keccak digests with a sponge over 25 lanes of 64 bits. sponge256 XORs whole
 * blocks of the message into the state, permuting after each, then absorbs one padded last block
 * and reads the digest from the first lanes. keccak256 is the same run with its domain byte fixed.
 */
#include "vault/keccak.h"

#include <algorithm>

#include "vault/secure_memory.h"

namespace amberlocker {
namespace {

constexpr std::size_t kRate = 136;  // (1600 - 2 * 256) / 8 bytes

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL, 0x000000000000808bULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000aULL, 0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// Rotation offsets and lane order of the combined rho and pi steps.
constexpr unsigned kRotation[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                    27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
// Entry i is the lane that step i writes, rotated by kRotation[i], so the two tables must stay in
// step. The walk visits lanes 1 to 24 once each and ends at lane 1, where it began; lane 0 stays
// in place.
constexpr unsigned kLane[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4, 15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};

// n must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t v, unsigned n) { return (v << n) | (v >> (64 - n)); }

void keccak_f1600(std::uint64_t (&a)[25]) {
  for (const std::uint64_t rc : kRoundConstants) {
    std::uint64_t c[5];
    for (unsigned x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];  // theta
    for (unsigned x = 0; x < 5; ++x) {
      const std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
      for (unsigned y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    std::uint64_t carried = a[1];  // rho and pi
    for (unsigned i = 0; i < 24; ++i) {
      // The lane's old value is saved before it is overwritten, because the next step moves it on.
      const std::uint64_t next = a[kLane[i]];
      a[kLane[i]] = rotl(carried, kRotation[i]);
      carried = next;
    }
    for (unsigned y = 0; y < 25; y += 5) {  // chi
      // Chi needs the row as it was before this step, hence the copy.
      const std::uint64_t row[5] = {a[y], a[y + 1], a[y + 2], a[y + 3], a[y + 4]};
      for (unsigned x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
    }
    a[0] ^= rc;  // iota
  }
}

// Only the first 17 lanes take message bytes; the other eight change through the permutation
// alone. Lanes are built low byte first, whatever the host's byte order.
void absorb_block(std::uint64_t (&state)[25], const std::uint8_t* block) {
  for (std::size_t i = 0; i < kRate / 8; ++i) {
    std::uint64_t lane = 0;
    for (unsigned b = 0; b < 8; ++b) lane |= std::uint64_t{block[8 * i + b]} << (8 * b);
    state[i] ^= lane;
  }
  keccak_f1600(state);
}

}  // namespace

std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> message) { return sponge256(message, 0x01); }

std::array<std::uint8_t, 32> sponge256(std::span<const std::uint8_t> message, std::uint8_t domain) {
  std::uint64_t state[25] = {};
  while (message.size() >= kRate) {
    absorb_block(state, message.data());
    message = message.subspan(kRate);
  }
  std::uint8_t last[kRate] = {};
  std::copy(message.begin(), message.end(), last);
  // A message of 300 bytes leaves 28 here, so the domain byte lands at index 28. With 135 left,
  // both padding bytes meet at index 135 and XOR keeps both: 0x01 and 0x80 give 0x81.
  last[message.size()] ^= domain;
  last[kRate - 1] ^= 0x80;
  absorb_block(state, last);

  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::uint8_t>(state[i / 8] >> (8 * (i % 8)));
  }
  cleanse(state, sizeof state);
  cleanse(last, sizeof last);
  return digest;
}

}  // namespace amberlocker
