// The key derivation against its physical limit and against OpenSSL's own PBKDF2, measured side by
// side in one run. Prints Google Benchmark's table, then the ratios of the medians.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "bench/median_reporter.h"
#include "vault/sealing.h"

namespace {

using amberlocker::KDF_ITERATIONS;

// Both PBKDF2 benchmarks take this same salt and password, so their times compare the same work.
const std::array<std::uint8_t, 32> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr const char* kPassword = "correct horse battery staple";

void derive_key_ours(benchmark::State& state) {
  for (auto _ : state) {
    auto key = amberlocker::derive_key(kPassword, kSalt);
    benchmark::DoNotOptimize(key.data());
  }
}

void derive_key_openssl(benchmark::State& state) {
  unsigned char key[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(kPassword, static_cast<int>(std::char_traits<char>::length(kPassword)), kSalt.data(),
                      static_cast<int>(kSalt.size()), static_cast<int>(KDF_ITERATIONS), EVP_sha512(), 32, key);
    benchmark::DoNotOptimize(key);
  }
}

// The physical limit: two SHA-512 compressions per iteration, plus the key blocks.
void sha512_compressions(benchmark::State& state) {
  SHA512_CTX ctx;
  SHA512_Init(&ctx);
  std::array<unsigned char, SHA512_CBLOCK> block{};
  for (auto _ : state) {
    // HMAC's two padded key blocks are hashed once (the 2 added), after which each iteration costs
    // one inner and one outer compression. Each transform starts from the state the last one left,
    // so they form a chain that cannot run in parallel, as PBKDF2's iterations do.
    for (std::uint32_t i = 0; i < 2 * KDF_ITERATIONS + 2; ++i) SHA512_Transform(&ctx, block.data());
    benchmark::DoNotOptimize(ctx.h[0]);
  }
}

}  // namespace

BENCHMARK(derive_key_ours)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(derive_key_openssl)->Unit(benchmark::kMillisecond)->Repetitions(9);
// The count in the name is written out by hand: 2 * 100000 + 2 = 200002. If KDF_ITERATIONS
// changes, the name, the lookup in main and the printed text have to change with it.
BENCHMARK(sha512_compressions)->Name("sha512_compressions/200002")->Unit(benchmark::kMillisecond)->Repetitions(9);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  amberlocker::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.median("derive_key_ours");
  const double openssl = reporter.median("derive_key_openssl");
  const double limit = reporter.median("sha512_compressions/200002");
  std::printf("\nmedians: derive_key %.2f ms, PKCS5_PBKDF2_HMAC %.2f ms, 200002 SHA-512 compressions %.2f ms\n",
              ours, openssl, limit);
  // Below 1 means derive_key is the faster: 50 ms against 100 ms prints 0.500. The second ratio
  // shows how far it is from the bare compressions, 1 being the limit itself.
  std::printf("derive_key/openssl: %.3f\n", ours / openssl);
  std::printf("derive_key/limit: %.3f\n", ours / limit);
  benchmark::Shutdown();
  return 0;
}
