// The low-level SHA-512 interface is the one OpenSSL offers to run a single compression.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "vault/pbkdf2.h"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "vault/secure_memory.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

constexpr std::size_t kBlock = SHA512_CBLOCK;          // 128
constexpr std::size_t kDigest = SHA512_DIGEST_LENGTH;  // 64

using State = std::array<SHA_LONG64, 8>;

// One 8-byte store per word: the compression reads the block with wide loads, which a run of
// byte stores would keep from being forwarded.
void store_be64(std::uint8_t* out, SHA_LONG64 v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(out, &v, sizeof v);
}

void store_state(std::uint8_t* out, const SHA_LONG64* words) {
  for (std::size_t i = 0; i < 8; ++i) store_be64(out + 8 * i, words[i]);
}

// Wipes its members when it goes out of scope, whatever way that happens.
struct Workspace {
  SHA512_CTX ctx{};
  std::array<std::uint8_t, kBlock> key{};          // the HMAC key block, then ipad / opad
  State inner{};                                   // SHA-512 state after the key block ^ ipad
  State outer{};                                   // SHA-512 state after the key block ^ opad
  State sum{};                                     // T, the XOR of all U
  std::array<std::uint8_t, kBlock> u_block{};      // U_(i-1), padded as a 64-byte message after one block
  std::array<std::uint8_t, kBlock> inner_block{};  // the inner digest, padded the same way
  std::array<std::uint8_t, kDigest> digest{};
  ~Workspace() { cleanse(this, sizeof *this); }
};

// Pads a block that holds a 64-byte message following one 128-byte block: 0x80, zeros, and the
// total length of 192 bytes (1536 bits) as a 128-bit big-endian number.
void pad_second_block(std::array<std::uint8_t, kBlock>& block) {
  std::fill(block.begin() + kDigest, block.end(), std::uint8_t{0});
  block[kDigest] = 0x80;
  block[kBlock - 2] = 0x06;
  block[kBlock - 1] = 0x00;
}

State state_after_block(SHA512_CTX& ctx, const std::uint8_t* block) {
  SHA512_Init(&ctx);
  SHA512_Transform(&ctx, block);
  State state;
  std::copy(std::begin(ctx.h), std::end(ctx.h), state.begin());
  return state;
}

// One compression of `block` starting from `from`; the result replaces ctx.h.
inline void compress(SHA512_CTX& ctx, const State& from, const std::uint8_t* block) {
  std::copy(from.begin(), from.end(), std::begin(ctx.h));
  SHA512_Transform(&ctx, block);
}

}  // namespace

void pbkdf2_hmac_sha512(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, std::span<std::uint8_t> out) {
  if (iterations == 0) throw VaultError("PBKDF2 needs at least one iteration");
  Workspace w;

  // HMAC key: the password itself, or its digest when it is longer than a block.
  if (password.size() > kBlock) {
    SHA512(password.data(), password.size(), w.digest.data());
    std::copy(w.digest.begin(), w.digest.end(), w.key.begin());
  } else {
    std::copy(password.begin(), password.end(), w.key.begin());
  }
  for (auto& b : w.key) b ^= 0x36;
  w.inner = state_after_block(w.ctx, w.key.data());
  for (auto& b : w.key) b ^= 0x36 ^ 0x5c;
  w.outer = state_after_block(w.ctx, w.key.data());

  pad_second_block(w.u_block);
  pad_second_block(w.inner_block);

  std::size_t done = 0;
  for (std::uint32_t block_index = 1; done < out.size(); ++block_index) {
    // U_1 = HMAC(password, salt || INT(block_index)), through the general SHA-512 interface.
    const std::uint8_t index_be[4] = {
        static_cast<std::uint8_t>(block_index >> 24), static_cast<std::uint8_t>(block_index >> 16),
        static_cast<std::uint8_t>(block_index >> 8), static_cast<std::uint8_t>(block_index)};
    SHA512_Init(&w.ctx);
    std::copy(w.inner.begin(), w.inner.end(), std::begin(w.ctx.h));
    w.ctx.Nl = kBlock * 8;
    SHA512_Update(&w.ctx, salt.data(), salt.size());
    SHA512_Update(&w.ctx, index_be, sizeof index_be);
    SHA512_Final(w.inner_block.data(), &w.ctx);
    pad_second_block(w.inner_block);
    compress(w.ctx, w.outer, w.inner_block.data());
    std::copy(std::begin(w.ctx.h), std::end(w.ctx.h), w.sum.begin());

    // U_i = HMAC(password, U_(i-1)): two compressions, each from a precomputed state.
    for (std::uint32_t i = 1; i < iterations; ++i) {
      store_state(w.u_block.data(), w.ctx.h);
      compress(w.ctx, w.inner, w.u_block.data());
      store_state(w.inner_block.data(), w.ctx.h);
      compress(w.ctx, w.outer, w.inner_block.data());
      for (std::size_t j = 0; j < w.sum.size(); ++j) w.sum[j] ^= w.ctx.h[j];
    }

    store_state(w.digest.data(), w.sum.data());
    const std::size_t take = std::min(kDigest, out.size() - done);
    std::copy_n(w.digest.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += take;
  }
}

}  // namespace amberlocker
