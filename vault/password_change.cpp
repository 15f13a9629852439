/*
 * Re-encrypts a vault file under a new password. One lock spans the read, the decryption and the
 * replacement, so the bytes read are the ones handed to replace_file as the old content.
 */
#include "vault/password_change.h"

#include <nlohmann/json.hpp>

#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"
#include "vault/vault_lock.h"
#include "vault/vault_replace.h"
#include "vault/wallet_record.h"

namespace amberlocker {
PasswordChange change_password(const std::filesystem::path& path, std::string_view current_password,
                               std::string_view new_password) {
  const VaultLock lock(path);
  const SecureBytes token = read_whole_file(lock.target());
  SecureJson record;  // in secure memory, as the window's held record
  // Only the decryption is inside the try: a failed lock or read still reaches the caller as an
  // exception.
  try {
    record = decrypt_data(token, current_password);
  } catch (const VaultError&) {
    return PasswordChange::not_opened;
  }
  if (!record_address(record)) return PasswordChange::not_opened;

  // A new password that is not UTF-8 throws here, before replace_file is called.
  const std::string text = encrypt_data(record, new_password);
  replace_file(lock, token, text, [&](std::span<const std::uint8_t> written) {
    const SecureJson back = decrypt_data(written, new_password);
    // Equality of ordered values compares the members in their order.
    if (back != record) {
      throw VaultError("cannot write " + path.filename().string() + ": the new file does not open to the same record");
    }
  });
  return PasswordChange::changed;
}

}  // namespace amberlocker
