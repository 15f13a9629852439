// PBKDF2-HMAC-SHA-512 through CNG's SHA-512. CNG has no call for a single compression, but a hash
// object that has taken a 128-byte block holds exactly the state after it, and a duplicate of it
// goes on from there: the HMAC's inner and outer states are two such objects, made once per call,
// and each iteration duplicates each of them and hashes one 64-byte block, so that it costs two
// SHA-512 compressions as with OpenSSL. (CNG's own BCryptDeriveKeyPBKDF2 computes the same bytes;
// make bench compares the two.)
#include "vault/pbkdf2.h"

#include <algorithm>
#include <array>

#include "vault/platform/windows/cng.h"
#include "vault/secure_memory.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

constexpr std::size_t kBlock = 128;
constexpr std::size_t kDigest = 64;

// Wipes its buffers when it goes out of scope, whatever way that happens; the hash objects'
// states are in secure memory and wiped with them.
struct Workspace {
  std::array<std::uint8_t, kBlock> key{};   // the HMAC key block, then ipad / opad
  std::array<std::uint8_t, kDigest> u{};    // U_i
  std::array<std::uint8_t, kDigest> sum{};  // T, the XOR of all U
  cng::Hash inner;                          // after the key block ^ ipad
  cng::Hash outer;                          // after the key block ^ opad
  cng::Hash step;                           // a duplicate of one of them, for one message
  ~Workspace() {
    cleanse(key.data(), key.size());
    cleanse(u.data(), u.size());
    cleanse(sum.data(), sum.size());
  }
};

[[noreturn]] void failed() { throw VaultError("PBKDF2-HMAC-SHA-512 failed: CNG's SHA-512 is unavailable"); }

// step = HMAC's outer hash of step's inner digest, the result in u.
void finish_hmac(Workspace& w) {
  if (!w.step.finish(w.u.data(), kDigest) || !w.step.duplicate(w.outer) || !w.step.add(w.u.data(), kDigest) ||
      !w.step.finish(w.u.data(), kDigest)) {
    failed();
  }
}

}  // namespace

void pbkdf2_hmac_sha512(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, std::span<std::uint8_t> out) {
  if (iterations == 0) throw VaultError("PBKDF2 needs at least one iteration");
  Workspace w;

  // HMAC key: the password itself, or its digest when it is longer than a block.
  if (password.size() > kBlock) {
    if (!w.step.create(cng::sha512()) || !w.step.add(password.data(), password.size()) ||
        !w.step.finish(w.key.data(), kDigest)) {
      failed();
    }
  } else {
    std::copy(password.begin(), password.end(), w.key.begin());
  }
  for (auto& b : w.key) b ^= 0x36;
  if (!w.inner.create(cng::sha512()) || !w.inner.add(w.key.data(), kBlock)) failed();
  for (auto& b : w.key) b ^= 0x36 ^ 0x5c;
  if (!w.outer.create(cng::sha512()) || !w.outer.add(w.key.data(), kBlock)) failed();

  std::size_t done = 0;
  for (std::uint32_t block_index = 1; done < out.size(); ++block_index) {
    // U_1 = HMAC(password, salt || INT(block_index)).
    const std::uint8_t index_be[4] = {
        static_cast<std::uint8_t>(block_index >> 24), static_cast<std::uint8_t>(block_index >> 16),
        static_cast<std::uint8_t>(block_index >> 8), static_cast<std::uint8_t>(block_index)};
    if (!w.step.duplicate(w.inner) || !w.step.add(salt.data(), salt.size()) || !w.step.add(index_be, sizeof index_be)) {
      failed();
    }
    finish_hmac(w);
    w.sum = w.u;

    // U_i = HMAC(password, U_(i-1)): two duplicated states, one block each.
    for (std::uint32_t i = 1; i < iterations; ++i) {
      if (!w.step.duplicate(w.inner) || !w.step.add(w.u.data(), kDigest)) failed();
      finish_hmac(w);
      for (std::size_t j = 0; j < kDigest; ++j) w.sum[j] ^= w.u[j];
    }

    const std::size_t take = std::min(kDigest, out.size() - done);
    std::copy_n(w.sum.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += take;
  }
}

}  // namespace amberlocker
