#pragma once
// What the tests that open vaults made outside the program know of tests/vault/fixtures (see its
// README.md): the vault files that make-known-vault.sh made with the openssl command line alone (so
// sealed without integrity) from records in UTF-8, and the label that its scripts for vaults
// sealed with integrity take.
namespace amberlocker::testing {

// A vault file, the record it holds and its password; the file names are relative to the folder.
struct KnownVault {
  const char* vault;
  const char* record;
  const char* password;
};

inline constexpr KnownVault KNOWN_VAULTS[] = {
    {"create_shaped.vault", "create_shaped_record.json", "correct horse battery staple"},
    {"unusual.vault", "unusual_record.json", "p\xc3\xa4ssw\xc3\xb6rd \xe2\x9c\x93 \xf0\x9f\x94\x90"},
};

// The label in front of the salt's random bytes when the check bytes of a vault sealed with
// integrity are computed, as a reader outside the program must know it (make-sealed-vault.sh and
// open-known-vault.sh take it). Frozen: with another label, every vault sealed with integrity so
// far would open as one sealed without it.
inline constexpr const char* INTEGRITY_LABEL = "AmberLocker vault sealed with integrity, v1";

}  // namespace amberlocker::testing
