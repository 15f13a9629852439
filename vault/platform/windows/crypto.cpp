// The vault's primitives from CNG (bcrypt.dll), which gives the same bytes as OpenSSL: SHA-256, its
// HMAC, and AES-256-GCM, whose ciphertext without its tag is the key stream.
#include "vault/crypto.h"

#include <windows.h>
// bcrypt.h needs windows.h first
#include <bcrypt.h>

#include <limits>

#include "vault/platform/windows/cng.h"
#include "vault/secure_memory.h"
#include "vault/vault_error.h"

namespace amberlocker {

// SecureZeroMemory is used because a plain memset on a buffer that is never read again may be
// optimised away. A null pointer or a zero size is a no-op.
void cleanse(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) ::SecureZeroMemory(data, size);
}

void sha256(std::span<const std::uint8_t> data, std::span<std::uint8_t, SHA256_SIZE> digest) {
  cng::Hash hash;
  if (!hash.create(cng::sha256()) || !hash.add(data.data(), data.size()) ||
      !hash.finish(digest.data(), static_cast<ULONG>(digest.size()))) {
    throw VaultError("SHA-256 failed");
  }
}

void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, SHA256_SIZE> mac) {
  cng::Hash hash;
  // The size is tested before the cast, which keeps only 32 bits: a key of 4294967301 bytes would
  // otherwise be taken as one of 5 and give a MAC under the wrong key.
  if (key.size() > std::numeric_limits<ULONG>::max() ||
      !hash.create(cng::hmac_sha256(), key.data(), static_cast<ULONG>(key.size())) ||
      !hash.add(data.data(), data.size()) || !hash.finish(mac.data(), static_cast<ULONG>(mac.size()))) {
    throw VaultError("HMAC-SHA-256 failed");
  }
}

// CNG's GCM encrypts with AES-256 in counter mode from nonce || 00000002, as OpenSSL's does; the
// tag it also makes is dropped. The key object lives in secure memory.
void aes256_gcm_key_stream(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                           std::span<std::uint8_t> data) {
  const BCRYPT_ALG_HANDLE aes = cng::aes_gcm();
  const DWORD object_size = cng::object_size(aes);
  if (aes == nullptr || object_size == 0) throw VaultError("the AES-256-GCM cipher is unavailable");
  if (data.size() > std::numeric_limits<ULONG>::max()) throw VaultError("AES-256-GCM encryption failed");
  // CNG keeps the key's state in this buffer, so it must outlive the handle, which is destroyed
  // before the function returns or throws.
  SecureBytes object(object_size);
  BCRYPT_KEY_HANDLE handle = nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): CNG does not change the key
  if (!BCRYPT_SUCCESS(::BCryptGenerateSymmetricKey(aes, &handle, object.data(), object_size,
                                                   const_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()),
                                                   0))) {
    throw VaultError("AES-256-GCM encryption failed");
  }
  std::uint8_t tag[16];
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // The macro zeroes the structure and sets its size and version, so it must run before the fields
  // are filled; what stays zero means no additional authenticated data.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbTag = tag;
  info.cbTag = sizeof tag;
  ULONG written = 0;
  // Encrypts in place, as GCM's output is as long as its input; a buffer of zeros becomes the bare
  // key stream. The status is kept so that the key is destroyed before a failure is thrown.
  const NTSTATUS status = ::BCryptEncrypt(handle, data.data(), static_cast<ULONG>(data.size()), &info, nullptr, 0,
                                          data.data(), static_cast<ULONG>(data.size()), &written, 0);
  ::BCryptDestroyKey(handle);
  if (!BCRYPT_SUCCESS(status) || written != data.size()) throw VaultError("AES-256-GCM encryption failed");
}

bool equal_in_constant_time(const void* a, const void* b, std::size_t size) noexcept {
  const volatile auto* x = static_cast<const volatile std::uint8_t*>(a);
  const volatile auto* y = static_cast<const volatile std::uint8_t*>(b);
  std::uint8_t differ = 0;
  // OR gathers the differences with no early exit, so the time does not tell where the bytes
  // differ: 0x41 against 0x43 leaves 0x02, which later equal bytes cannot clear. The volatile
  // reads keep the compiler from cutting the loop short.
  for (std::size_t i = 0; i < size; ++i) differ |= static_cast<std::uint8_t>(x[i] ^ y[i]);
  return differ == 0;
}

std::optional<std::string> missing_crypto_facility() {
  if (cng::aes_gcm() == nullptr)
    return std::string("the AES-256-GCM cipher is unavailable (CNG has no AES in GCM mode)");
  // One byte is drawn and discarded, just to see whether the generator answers.
  std::uint8_t probe[1];
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, probe, sizeof probe, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return std::string("the strong random source is unavailable (BCryptGenRandom failed)");
  }
  return std::nullopt;
}

}  // namespace amberlocker
