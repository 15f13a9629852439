// CNG's own PBKDF2 (BCryptDeriveKeyPBKDF2) and AES-256 in ECB mode, from which the counter mode's
// key stream is made here block by block.
#include "tests/support/reference_crypto.h"

#include <windows.h>
// bcrypt.h needs windows.h first
#include <bcrypt.h>

#include <stdexcept>

namespace amberlocker::testing {

// CNG's PBKDF2 takes its hash from the provider handle, which must be opened with the HMAC flag.
// The casts only drop const: password and salt are read, not written.
std::vector<std::uint8_t> reference_pbkdf2_sha512(const std::string& password, std::span<const std::uint8_t> salt,
                                                  std::uint32_t iterations, std::size_t length) {
  BCRYPT_ALG_HANDLE hmac = nullptr;
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA512_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    throw std::runtime_error("no HMAC-SHA-512 in CNG");
  }
  std::vector<std::uint8_t> out(length);
  const NTSTATUS status = ::BCryptDeriveKeyPBKDF2(hmac, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
                                                  static_cast<ULONG>(password.size()), const_cast<PUCHAR>(salt.data()),
                                                  static_cast<ULONG>(salt.size()), iterations, out.data(),
                                                  static_cast<ULONG>(out.size()), 0);
  ::BCryptCloseAlgorithmProvider(hmac, 0);
  // Checked after the provider is closed, so a failed derivation does not leave it open.
  if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("BCryptDeriveKeyPBKDF2 failed");
  return out;
}

// Encrypts the counter block and XORs the result into `data`, so a second call with the same key
// and counter restores the data.
void reference_aes256_ctr(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> counter,
                          std::span<std::uint8_t> data) {
  BCRYPT_ALG_HANDLE aes = nullptr;
  BCRYPT_KEY_HANDLE handle = nullptr;
  auto* ecb = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB));
  // The property's length is in bytes with the closing zero, hence sizeof the wide literal and not
  // of the pointer `ecb`.
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(::BCryptSetProperty(aes, BCRYPT_CHAINING_MODE, ecb, sizeof(BCRYPT_CHAIN_MODE_ECB), 0)) ||
      !BCRYPT_SUCCESS(::BCryptGenerateSymmetricKey(aes, &handle, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                                   static_cast<ULONG>(key.size()), 0))) {
    throw std::runtime_error("no AES-256 in CNG");
  }
  std::uint8_t block[16];
  std::copy(counter.begin(), counter.end(), block);
  for (std::size_t at = 0; at < data.size(); at += 16) {
    std::uint8_t stream[16];
    ULONG written = 0;
    if (!BCRYPT_SUCCESS(::BCryptEncrypt(handle, block, 16, nullptr, nullptr, 0, stream, 16, &written, 0))) {
      throw std::runtime_error("AES-256 failed");
    }
    // The last block may be short: with 20 bytes of data the second round uses 4 of the 16 stream
    // bytes.
    for (std::size_t i = 0; i < 16 && at + i < data.size(); ++i) data[at + i] ^= stream[i];
    // Adds one to the counter as a big-endian number; the carry moves left only while a byte wraps
    // to 0. An ending of 00 ff becomes 01 00, and sixteen ff bytes become zeros.
    for (int i = 15; i >= 0 && ++block[i] == 0; --i) {
    }
  }
  ::BCryptDestroyKey(handle);
  ::BCryptCloseAlgorithmProvider(aes, 0);
}

}  // namespace amberlocker::testing
