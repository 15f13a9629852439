/*
 * Checks the vault's PBKDF2-HMAC-SHA512 from two sides: against fixed published outputs, and
 * against the system library's own implementation on the same inputs. Both helpers return hex
 * text, so a mismatch prints readably and each comparison is of plain strings. The fixed vectors
 * need no second implementation to agree with, while the reference makes it cheap to cover many
 * input lengths, iteration counts and output lengths. The last test covers the refused input.
 */
#include "vault/pbkdf2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/reference_crypto.h"
#include "vault/hex.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

using testing::bytes;

// The derived length is passed only through the size of `out`, which must therefore be set before
// the call.
std::string ours(const std::string& password, const std::string& salt, std::uint32_t iterations, std::size_t length) {
  std::vector<std::uint8_t> out(length);
  pbkdf2_hmac_sha512(bytes(password), bytes(salt), iterations, out);
  return to_hex(out);
}

// The system library's own PBKDF2 (OpenSSL's; CNG's on Windows).
std::string theirs(const std::string& password, const std::string& salt, int iterations, std::size_t length) {
  return to_hex(
      testing::reference_pbkdf2_sha512(password, bytes(salt), static_cast<std::uint32_t>(iterations), length));
}

// Published PBKDF2-HMAC-SHA512 vectors in the style of RFC 6070 (no RFC gives SHA-512 vectors;
// these are the widely used ones, and the openssl command line gives the same bytes).
TEST(Pbkdf2, MatchesPublishedVectors) {
  struct Vector {
    std::string password, salt;
    std::uint32_t iterations;
    const char* hex;
  };
  const Vector vectors[] = {
      {"password", "salt", 1,
       "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bfe943c08f050235d7d68b1da"
       "55e63f73b60a57fce"},
      {"password", "salt", 2,
       "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53cf76cab2868a39b9f7840edce4fef5a82be67335c77a6068"
       "e04112754f27ccf4e"},
      {"password", "salt", 4096,
       "d197b1b33db0143e018b12f3d1d1479e6cdebdcc97c5c0f87f6902e072f457b5143f30602641b3d55cd335988cb36b84376060ecd532e03"
       "9b742a239434af2d5"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71115b59f9e60cd9532fa33e0f75aefe30225c583a186cd82"
       "bd4daea9724a3d3b8"},
  };
  for (const auto& v : vectors) {
    // 64 bytes is one whole SHA-512 output, so each expected text has 128 hex digits; they are
    // compared as text, so `to_hex` must give lower case.
    EXPECT_EQ(ours(v.password, v.salt, v.iterations, 64), v.hex) << v.password << " " << v.iterations;
  }
}

TEST(Pbkdf2, EqualsOpenSslOnATableOfInputs) {
  const std::string passwords[] = {
      "",
      "p",
      "correct horse battery staple",
      "p\xc3\xa4sswort \xe2\x9c\x93 \xf0\x9f\x94\x90",  // UTF-8 beyond ASCII
      std::string(127, 'x'),
      std::string(128, 'y'),  // exactly one block: used as the key as it is
      std::string(129, 'z'),  // longer than a block: hashed first
      std::string(1000, '\xe9'),
      std::string("nul\0inside", 10),
  };
  const std::string salts[] = {
      "", "s", std::string(32, '\x5a'), std::string(111, '\x01'), std::string(112, '\x02'), std::string(200, '\x03')};
  const std::uint32_t iteration_counts[] = {1, 2, 3, 1000};
  for (const auto& password : passwords) {
    for (const auto& salt : salts) {
      for (const auto iterations : iteration_counts) {
        // The assertion ends the test at the first mismatch instead of repeating it across the
        // remaining combinations.
        ASSERT_EQ(ours(password, salt, iterations, 32), theirs(password, salt, static_cast<int>(iterations), 32))
            << "password length " << password.size() << ", salt length " << salt.size() << ", " << iterations;
      }
    }
  }
}

TEST(Pbkdf2, ProducesMoreThanOneBlockAndPartialBlocks) {
  // Output is made in 64-byte blocks: 31 cuts the first one short, 65 needs one byte of a second,
  // and 200 takes three whole blocks and 8 bytes of a fourth.
  for (const std::size_t length : {1u, 31u, 64u, 65u, 100u, 128u, 200u}) {
    EXPECT_EQ(ours("pw", "salt", 5, length), theirs("pw", "salt", 5, length)) << length;
  }
}

TEST(Pbkdf2, AtTheVaultIterationCountEqualsOpenSsl) {
  const std::string salt(32, '\xa5');
  EXPECT_EQ(ours("vault password", salt, 100000, 32), theirs("vault password", salt, 100000, 32));
}

TEST(Pbkdf2, RefusesZeroIterations) {
  // The output has a normal size, so the zero count is what has to cause the throw.
  std::vector<std::uint8_t> out(32);
  EXPECT_THROW(pbkdf2_hmac_sha512(bytes("p"), bytes("s"), 0, out), VaultError);
}

}  // namespace
}  // namespace amberlocker
