// The vault's hot path, measured side by side in one run: the key derivation against its physical
// limit and against OpenSSL's own PBKDF2, unlocking a real vault file against the key derivation
// alone, and opening a record of many members against one of few. Prints Google Benchmark's
// table, then one table row per figure.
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
#include "vault/json_reader.h"
#include "vault/json_text.h"
#include "vault/sealing.h"
#include "vault/wallet.h"
#include "vault/wallet_record.h"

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

// The vault text of a new wallet's record with `extra` members more after its own three
// ("x0": 0, "x1": 1, ...), made as text and read with the vault's reader.
std::string vault_with_extra_members(std::size_t extra) {
  amberlocker::SecureBytes text;
  amberlocker::write_json(amberlocker::new_wallet_record().to_json(), text);
  text.pop_back();  // the record's closing brace
  for (std::size_t i = 0; i < extra; ++i) {
    const std::string member = ", \"x" + std::to_string(i) + "\": " + std::to_string(i);
    text.insert(text.end(), member.begin(), member.end());
  }
  text.push_back('}');
  const auto record = amberlocker::read_json({reinterpret_cast<const char*>(text.data()), text.size()});
  if (!record) throw std::runtime_error("the record with extra members is no JSON text");
  return amberlocker::encrypt_data(*record, kPassword);
}

// Opening (decrypt_data) a vault of `many` extra members and one of `few`, timed in alternation.
// Answers the two medians in milliseconds.
std::pair<double, double> open_many_and_few_members(std::size_t many, std::size_t few, int rounds) {
  const std::string large = vault_with_extra_members(many);
  const std::string small = vault_with_extra_members(few);
  const auto open_ms = [](const std::string& vault, std::size_t members) {
    const auto start = std::chrono::steady_clock::now();
    const auto record =
        amberlocker::decrypt_data({reinterpret_cast<const std::uint8_t*>(vault.data()), vault.size()}, kPassword);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (record.size() != members + 3) throw std::runtime_error("the record opened with another number of members");
    return ms;
  };
  std::vector<double> large_ms;
  std::vector<double> small_ms;
  for (int i = 0; i < rounds; ++i) {
    large_ms.push_back(open_ms(large, many));
    small_ms.push_back(open_ms(small, few));
  }
  return {amberlocker::bench::median(large_ms), amberlocker::bench::median(small_ms)};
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
  // 40000 members are about what the 1 MiB file limit allows for members this short.
  constexpr std::size_t kMany = 40000;
  constexpr std::size_t kFew = 400;
  const auto [open_many, open_few] = open_many_and_few_members(kMany, kFew, 11);
  std::printf("\n");
  using amberlocker::bench::print_row;
  const std::string compressions = std::to_string(2 * KDF_ITERATIONS + 2) + " SHA-512 compressions";
  print_row("key derivation vs limit", "derive_key", ours, "ms", compressions.c_str(), limit, "<= 1.2",
            ours / limit <= 1.2);
  print_row("key derivation vs OpenSSL", "derive_key", ours, "ms", "PKCS5_PBKDF2_HMAC", openssl, ">= 1.4x faster",
            openssl / ours >= 1.4);
  print_row("unlock", "Wallet::unlock", unlock, "ms", "derive_key, alternating", derive_alone, "<= 1.05",
            unlock / derive_alone <= 1.05);
  const std::string many_name = "decrypt_data, " + std::to_string(kMany) + " extra members";
  const std::string few_name = std::to_string(kFew) + " extra members, alternating";
  print_row("opening a record of many members", many_name.c_str(), open_many, "ms", few_name.c_str(), open_few,
            "<= 1.5 (near 1)", open_many / open_few <= 1.5);
  benchmark::Shutdown();
  return 0;
}
