#pragma once
// CNG's algorithm providers, each opened once for the whole process (a provider handle may be used
// by any thread), and its hash objects with their state in secure memory.
#include <windows.h>
// bcrypt.h needs windows.h first
#include <bcrypt.h>

#include "vault/secure_memory.h"

namespace amberlocker::cng {

// The providers: nullptr when Windows cannot open one (then every use fails).
BCRYPT_ALG_HANDLE sha256() noexcept;
BCRYPT_ALG_HANDLE hmac_sha256() noexcept;
BCRYPT_ALG_HANDLE sha512() noexcept;
BCRYPT_ALG_HANDLE aes_gcm() noexcept;

// The size of a provider's hash or key object; 0 when it cannot be read.
DWORD object_size(BCRYPT_ALG_HANDLE provider) noexcept;

// A hash object whose state lives in secure memory, so that a state that holds a secret (an HMAC
// key's, a password's) is wiped when it goes.
class Hash {
 public:
  Hash() = default;
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() { reset(); }

  // A new hash of `provider`, keyed with `secret` for an HMAC provider. False when CNG refuses.
  bool create(BCRYPT_ALG_HANDLE provider, const std::uint8_t* secret = nullptr, ULONG secret_size = 0) noexcept;
  // A copy of `from`'s state, in this object's memory (which is made once and then reused).
  bool duplicate(const Hash& from) noexcept;
  bool add(const std::uint8_t* data, std::size_t size) noexcept;
  // The digest; the hash can then only be created or duplicated anew.
  bool finish(std::uint8_t* digest, ULONG size) noexcept;

 private:
  void reset() noexcept;
  BCRYPT_HASH_HANDLE handle_ = nullptr;
  SecureBytes object_;
};

}  // namespace amberlocker::cng
