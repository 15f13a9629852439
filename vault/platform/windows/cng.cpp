/*
 * Opens CNG algorithm providers and runs incremental hashes on them. Each provider is opened on
 * first use and its handle kept in a static; a failed open is kept too, as null, and is not tried
 * again. A Hash is started by create() or duplicate(), fed by add() and ended by finish(), after
 * which it must be started anew. CNG keeps the running state in object_, so that buffer must stay
 * put while the handle lives. Failures come back as null, 0 or false.
 */
#include "vault/platform/windows/cng.h"

#include <algorithm>
#include <limits>

namespace amberlocker::cng {
namespace {

BCRYPT_ALG_HANDLE open(const wchar_t* algorithm, ULONG flags) noexcept {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags))) return nullptr;
  return handle;
}

}  // namespace

BCRYPT_ALG_HANDLE sha256() noexcept {
  static const BCRYPT_ALG_HANDLE handle = open(BCRYPT_SHA256_ALGORITHM, 0);
  return handle;
}

// The HMAC flag makes this provider's hashes keyed: the secret given to create() is the key.
BCRYPT_ALG_HANDLE hmac_sha256() noexcept {
  static const BCRYPT_ALG_HANDLE handle = open(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return handle;
}

BCRYPT_ALG_HANDLE sha512() noexcept {
  static const BCRYPT_ALG_HANDLE handle = open(BCRYPT_SHA512_ALGORITHM, 0);
  return handle;
}

BCRYPT_ALG_HANDLE aes_gcm() noexcept {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE aes = open(BCRYPT_AES_ALGORITHM, 0);
    if (aes == nullptr) return aes;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): CNG takes the mode's name as bytes
    auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM));
    // sizeof gives the size in bytes, not characters, with the terminating null included.
    if (!BCRYPT_SUCCESS(::BCryptSetProperty(aes, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) {
      ::BCryptCloseAlgorithmProvider(aes, 0);
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return aes;
  }();
  return handle;
}

// The size of the buffer that a hash of this provider needs; 0 stands for a null provider or a
// failed query, which create() turns into false.
DWORD object_size(BCRYPT_ALG_HANDLE provider) noexcept {
  DWORD size = 0;
  ULONG got = 0;
  if (provider == nullptr ||
      !BCRYPT_SUCCESS(
          ::BCryptGetProperty(provider, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size, &got, 0))) {
    return 0;
  }
  return size;
}

bool Hash::create(BCRYPT_ALG_HANDLE provider, const std::uint8_t* secret, ULONG secret_size) noexcept {
  // The old hash goes first, since resizing object_ may free the memory it still uses.
  reset();
  const DWORD size = object_size(provider);
  if (size == 0) return false;
  try {
    object_.resize(size);
  } catch (...) {
    return false;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): CNG does not change the secret
  return BCRYPT_SUCCESS(
      ::BCryptCreateHash(provider, &handle_, object_.data(), size, const_cast<PUCHAR>(secret), secret_size, 0));
}

// Copies the running state of `from`, which can then be copied again, so a common prefix is hashed
// only once. `from` must be another Hash, because this one's handle is destroyed first. The buffer
// is resized only when the sizes differ, which spares repeated copies an allocation.
bool Hash::duplicate(const Hash& from) noexcept {
  if (handle_ != nullptr) {
    ::BCryptDestroyHash(handle_);
    handle_ = nullptr;
  }
  try {
    if (object_.size() != from.object_.size()) object_.resize(from.object_.size());
  } catch (...) {
    return false;
  }
  return BCRYPT_SUCCESS(
      ::BCryptDuplicateHash(from.handle_, &handle_, object_.data(), static_cast<ULONG>(object_.size()), 0));
}

bool Hash::add(const std::uint8_t* data, std::size_t size) noexcept {
  while (size > 0) {
    // CNG takes a 32-bit length, so 4294967305 bytes go in as 4294967295 and then 10. Empty data
    // makes no call and succeeds.
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): CNG does not change the data
    if (!BCRYPT_SUCCESS(::BCryptHashData(handle_, const_cast<PUCHAR>(data), chunk, 0))) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

// `size` must be exactly the digest length of the algorithm, or CNG refuses.
bool Hash::finish(std::uint8_t* digest, ULONG size) noexcept {
  return BCRYPT_SUCCESS(::BCryptFinishHash(handle_, digest, size, 0));
}

void Hash::reset() noexcept {
  if (handle_ != nullptr) ::BCryptDestroyHash(handle_);
  handle_ = nullptr;
}

}  // namespace amberlocker::cng
