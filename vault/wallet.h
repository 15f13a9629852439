#pragma once
// The object that holds the open wallet: at most one record, in memory, moved to and from the
// vault file through sealing. It keeps no password, key or open file between calls. One call at a
// time: the bridge serialises the calls that reach it.
#include <string>
#include <string_view>

#include "vault/secure_json.h"

namespace amberlocker {

// How an attempt to open the vault file ended.
enum class UnlockOutcome {
  unlocked,    // opened with the password; its record is now held
  not_opened,  // no vault file, an unusable one, a wrong password, damaged content
  altered,     // sealed with integrity, but changed after it was sealed: refused, nothing held
};

class Wallet {
 public:
  Wallet() = default;  // NOLINT(bugprone-exception-escape): a null record cannot throw
  Wallet(const Wallet&) = delete;
  Wallet& operator=(const Wallet&) = delete;
  ~Wallet();

  // The held record exactly as made or opened; null while no record is held. A SecureJson: the
  // private key and the seed stay in locked memory that core dumps leave out, and every text is
  // wiped when the record is replaced or the Wallet ends.
  SecureJson data;

  // True when the vault file's path names an existing entry (a directory counts). Never raises.
  bool exists() const noexcept;

  // Makes a new record with fresh keys, holds it and writes the vault file; answers true.
  // Refuses (VaultError "a wallet already exists in vault.dat") when a vault file is already
  // there: the existing file is never touched and the held record stays as it was. Raises every
  // other failure; when writing fails, the new record is already held.
  bool create(std::string_view password);

  // Opens the vault file with the password and holds its record: true. Any failure: false, with the
  // held record as before. Never raises.
  bool unlock(std::string_view password) noexcept;

  // unlock, telling why it failed: a vault altered after it was sealed apart from the rest.
  UnlockOutcome try_unlock(std::string_view password) noexcept;

  // Seals the held record under the password and writes it as a new vault file; answers true.
  bool _save(std::string_view password);

  // The `address` of the held record's keys. Raises VaultError when no record is held or it has
  // no such text.
  std::string get_address() const;

 private:
  void hold(SecureJson record) noexcept;
};

}  // namespace amberlocker
