// The vault's hot path, measured side by side in one run: the key derivation against its physical
// limit and against OpenSSL's own PBKDF2, and unlocking a real vault file against the key
// derivation alone. Prints Google Benchmark's table, then one table row per figure.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/median.h"
#include "bench/median_reporter.h"
#include "bench/table_row.h"
#include "tests/support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/wallet.h"

namespace {

using amberlocker::KDF_ITERATIONS;

const std::array<std::uint8_t, 32> kSalt = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr const char* kPassword = "correct horse battery staple";

void derive_key_ours(benchmark::State& state) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    auto key = amberlocker::derive_key(kPassword, kSalt);
    benchmark::DoNotOptimize(key.data());
  }
}

void derive_key_openssl(benchmark::State& state) {
  unsigned char key[32];
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    PKCS5_PBKDF2_HMAC(kPassword, static_cast<int>(std::char_traits<char>::length(kPassword)), kSalt.data(),
                      static_cast<int>(kSalt.size()), static_cast<int>(KDF_ITERATIONS), EVP_sha512(), 32, key);
    benchmark::DoNotOptimize(key);
  }
}

// The physical limit: two SHA-512 compressions per iteration, plus the two key blocks.
void sha512_compressions(benchmark::State& state) {
  SHA512_CTX ctx;
  SHA512_Init(&ctx);
  std::array<unsigned char, SHA512_CBLOCK> block{};
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    for (std::uint32_t i = 0; i < 2 * KDF_ITERATIONS + 2; ++i) SHA512_Transform(&ctx, block.data());
    benchmark::DoNotOptimize(ctx.h[0]);
  }
}

// Wallet::unlock on a real vault.dat (reading the file, opening it, holding the record) and
// derive_key alone, timed in alternation so that a change in the machine's load hits both alike.
// Answers the two medians in milliseconds.
std::pair<double, double> unlock_and_derive_key(int rounds) {
  amberlocker::testing::TempDir dir;
  amberlocker::testing::WorkingDirectory cwd(dir.path());
  amberlocker::Wallet maker;
  maker.create(kPassword);
  amberlocker::Wallet wallet;
  const auto ms = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> unlocks;
  std::vector<double> derivations;
  for (int i = 0; i < rounds; ++i) {
    unlocks.push_back(ms([&] {
      if (!wallet.unlock(kPassword)) throw std::runtime_error("unlock failed");
    }));
    derivations.push_back(ms([&] { benchmark::DoNotOptimize(amberlocker::derive_key(kPassword, kSalt).data()); }));
  }
  return {amberlocker::bench::median(unlocks), amberlocker::bench::median(derivations)};
}

}  // namespace

BENCHMARK(derive_key_ours)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(derive_key_openssl)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(sha512_compressions)->Unit(benchmark::kMillisecond)->Repetitions(9);

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): a failure ends the run
  // The repetitions of the three benchmarks run in a shuffled order, so that a change in the
  // machine's load during the run hits each side of a ratio alike. A flag given on the command line
  // comes later and wins.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  amberlocker::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.median("derive_key_ours");
  const double openssl = reporter.median("derive_key_openssl");
  const double limit = reporter.median("sha512_compressions");
  const auto [unlock, derive_alone] = unlock_and_derive_key(21);
  std::printf("\n");
  using amberlocker::bench::print_row;
  const std::string compressions = std::to_string(2 * KDF_ITERATIONS + 2) + " SHA-512 compressions";
  print_row("key derivation vs limit", "derive_key", ours, "ms", compressions.c_str(), limit, "<= 1.2",
            ours / limit <= 1.2);
  print_row("key derivation vs OpenSSL", "derive_key", ours, "ms", "PKCS5_PBKDF2_HMAC", openssl, ">= 1.4x faster",
            openssl / ours >= 1.4);
  print_row("unlock", "Wallet::unlock", unlock, "ms", "derive_key, alternating", derive_alone, "<= 1.05",
            unlock / derive_alone <= 1.05);
  benchmark::Shutdown();
  return 0;
}
