// The key derivation of the Windows build (the vault's CNG backend: SHA-512 hash objects duplicated
// from the HMAC's precomputed states) against CNG's own PBKDF2 (BCryptDeriveKeyPBKDF2), in
// alternation in one run, under wine (make bench runs it there). Prints one table row.
#include <windows.h>
// bcrypt.h needs windows.h first
#include <bcrypt.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "bench/median.h"
#include "bench/table_row.h"
#include "vault/sealing.h"

namespace {

using amberlocker::KDF_ITERATIONS;
using Clock = std::chrono::steady_clock;

const std::array<std::uint8_t, 32> kSalt = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// 28 characters; the length passed to CNG comes from strlen, so the terminating zero is not part
// of the password.
constexpr const char* kPassword = "correct horse battery staple";
// An odd number of rounds, so one measured time lies in the middle: the sixth of eleven once
// sorted.
constexpr int kRounds = 11;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times both derivations in each round, so that a change in the machine's load touches both series
// alike. Returns 1 when the provider cannot be opened, a derivation fails or the keys differ; a
// ratio above the target is only reported in the row and still returns 0.
int run() {
  BCRYPT_ALG_HANDLE hmac = nullptr;
  // PBKDF2 in CNG needs a provider opened with the HMAC flag. It is opened once, before the
  // rounds, so its cost is in neither series.
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA512_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    std::fprintf(stderr, "cng_kdf_bench: no HMAC-SHA-512 in CNG\n");
    return 1;
  }
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    const amberlocker::SecureBytes key = amberlocker::derive_key(kPassword, kSalt);
    ours.push_back(milliseconds_since(start));

    std::uint8_t reference[32];
    start = Clock::now();
    // The casts only satisfy the API's non-const parameters; password and salt are inputs. Salt
    // and KDF_ITERATIONS must match what derive_key uses, or the comparison below fails.
    const NTSTATUS status =
        ::BCryptDeriveKeyPBKDF2(hmac, reinterpret_cast<PUCHAR>(const_cast<char*>(kPassword)),
                                static_cast<ULONG>(std::strlen(kPassword)), const_cast<PUCHAR>(kSalt.data()),
                                static_cast<ULONG>(kSalt.size()), KDF_ITERATIONS, reference, sizeof reference, 0);
    // The clock is read before the check, so comparing the keys is not timed. The size is tested
    // before memcmp, which reads 32 bytes from each key.
    theirs.push_back(milliseconds_since(start));
    if (!BCRYPT_SUCCESS(status) || key.size() != sizeof reference || std::memcmp(key.data(), reference, 32) != 0) {
      std::fprintf(stderr, "cng_kdf_bench: the keys differ\n");
      return 1;
    }
  }
  ::BCryptCloseAlgorithmProvider(hmac, 0);
  const double ours_ms = amberlocker::bench::median(ours);
  const double theirs_ms = amberlocker::bench::median(theirs);
  // Lower is better: 90 ms against 100 ms gives a ratio of 0.9 and meets the target, and equal
  // medians meet it too.
  amberlocker::bench::print_row("key derivation under wine, Windows' backend vs CNG's PBKDF2", "derive_key", ours_ms,
                                "ms", "BCryptDeriveKeyPBKDF2", theirs_ms, "<= 1", ours_ms <= theirs_ms);
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cng_kdf_bench: %s\n", e.what());
    return 1;
  }
}
