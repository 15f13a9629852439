#pragma once
// Sealing a vault file's record anew: under a new password (a password change) or under the same
// one (a reseal, which gives a vault sealed without integrity its check). The record is sealed
// exactly as it was read (every member, in its order, with its value, members beyond the usual
// three included), with a fresh salt, and the file is replaced atomically while the vault's lock
// is held (see vault_lock.h and vault_replace.h). The lock is taken before the vault is read and
// held until the replacement is in place, so the password that opened the vault is checked once,
// before a new one is asked for, and nothing can come in between.
#include <filesystem>
#include <optional>
#include <string_view>

#include "vault/sealing.h"
#include "vault/secure_json.h"
#include "vault/secure_memory.h"
#include "vault/vault_lock.h"

namespace amberlocker {

enum class VaultOpening {
  opened,
  // The file does not open with the password, or opens to a record without an address, which the
  // window cannot show either.
  not_opened,
  // Sealed with integrity and changed after it was sealed: refused, nothing of it kept.
  altered,
};

class PasswordChange {
 public:
  // Locks the vault file at `path` and reads it with the vault reader (read_whole_file), as the
  // window's unlock does. Raises VaultError, naming the file by `path` as given, when the file
  // cannot be locked or read.
  explicit PasswordChange(const std::filesystem::path& path);

  // Opens the content read with `password` through the sealing's one key derivation, and keeps
  // the record (in secure memory) when it opens.
  VaultOpening open(std::string_view password);

  // How the opened vault was sealed. Only after open answered opened.
  Integrity integrity() const noexcept { return integrity_; }

  // Seals the opened record under `password` (UTF-8 text) and replaces the file once the new
  // file, read back, opens with `password` to the same record. Raises VaultError when it cannot
  // be replaced; the vault is then as it was. Only after open answered opened.
  void seal(std::string_view password);

 private:
  VaultLock lock_;
  SecureBytes token_;
  std::optional<SecureJson> record_;
  Integrity integrity_ = Integrity::none;
};

}  // namespace amberlocker
