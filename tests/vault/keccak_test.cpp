#include "vault/keccak.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "vault/hex.h"

namespace amberlocker {
namespace {

using testing::bytes;

TEST(Keccak256, MatchesPublishedDigests) {
  EXPECT_EQ(to_hex(keccak256(bytes(""))), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(to_hex(keccak256(bytes("abc"))), "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
  EXPECT_EQ(to_hex(keccak256(bytes("The quick brown fox jumps over the lazy dog"))),
            "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15");
}

// The same sponge with the FIPS 202 padding byte is SHA3-256, which OpenSSL has: this checks the
// permutation and the absorbing of many blocks against an independent implementation, at every
// length around the 136-byte rate.
TEST(Keccak256, SpongeEqualsOpenSslSha3AtEveryLengthAroundTheRate) {
  std::vector<std::uint8_t> message;
  for (std::size_t length = 0; length <= 3 * 136 + 2; ++length) {
    const auto ours = sponge256(message, 0x06);
    std::uint8_t theirs[32];
    unsigned int theirs_length = 0;
    ASSERT_EQ(EVP_Digest(message.data(), message.size(), theirs, &theirs_length, EVP_sha3_256(), nullptr), 1);
    ASSERT_EQ(to_hex(ours), to_hex(std::span<const std::uint8_t>(theirs, theirs_length))) << length;
    message.push_back(static_cast<std::uint8_t>(length * 7 + 1));
  }
}

TEST(Keccak256, IsNotSha3) { EXPECT_NE(to_hex(keccak256(bytes(""))), to_hex(sponge256(bytes(""), 0x06))); }

}  // namespace
}  // namespace amberlocker
