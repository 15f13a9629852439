#include "vault/wallet.h"

#include "vault/config_file.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"
#include "vault/wallet_record.h"

namespace amberlocker {

// The record's memory wipes itself when it is released (secure_json.h).
Wallet::~Wallet() = default;

void Wallet::hold(SecureJson record) noexcept { data = std::move(record); }

bool Wallet::exists() const noexcept { return path_exists(CONFIG_FILE); }

bool Wallet::create(std::string_view password) {
  // Checked first so that a refusal makes no keys and costs no key derivation; the write itself
  // still refuses to replace a file that appears in the meantime.
  if (exists()) throw VaultError(VAULT_EXISTS_MESSAGE);
  hold(new_wallet_record().to_json());
  return _save(password);
}

bool Wallet::unlock(std::string_view password) noexcept { return try_unlock(password) == UnlockOutcome::unlocked; }

UnlockOutcome Wallet::try_unlock(std::string_view password) noexcept {
  try {
    const SecureBytes token = read_whole_file(CONFIG_FILE);
    hold(decrypt_data(token, password));
    return UnlockOutcome::unlocked;
  } catch (const VaultAlteredError&) {
    return UnlockOutcome::altered;
  } catch (...) {
    return UnlockOutcome::not_opened;
  }
}

bool Wallet::_save(std::string_view password) {
  const std::string text = encrypt_data(data, password);
  create_new_file(CONFIG_FILE, text);
  return true;
}

std::string Wallet::get_address() const {
  if (data.is_null()) throw VaultError("no wallet is open");
  std::optional<std::string> address = record_address(data);
  if (!address) throw VaultError("the wallet record has no address");
  return std::move(*address);
}

}  // namespace amberlocker
