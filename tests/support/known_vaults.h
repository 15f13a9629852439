#pragma once
// The vault files of tests/vault/fixtures that make-known-vault.sh made with the openssl command
// line alone (so sealed without integrity) from records in UTF-8, each with the record it holds and
// its password (see tests/vault/fixtures/README.md); the names are relative to that folder.
namespace amberlocker::testing {

struct KnownVault {
  const char* vault;
  const char* record;
  const char* password;
};

inline constexpr KnownVault KNOWN_VAULTS[] = {
    {"create_shaped.vault", "create_shaped_record.json", "correct horse battery staple"},
    {"unusual.vault", "unusual_record.json", "p\xc3\xa4ssw\xc3\xb6rd \xe2\x9c\x93 \xf0\x9f\x94\x90"},
};

}  // namespace amberlocker::testing
