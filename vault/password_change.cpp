#include "vault/password_change.h"

#include "vault/vault_error.h"
#include "vault/vault_file.h"
#include "vault/vault_replace.h"
#include "vault/wallet_record.h"

namespace amberlocker {

PasswordChange::PasswordChange(const std::filesystem::path& path)
    : lock_(path), token_(read_whole_file(lock_.target(), lock_.name())) {}

VaultOpening PasswordChange::open(std::string_view password) {
  record_.reset();
  try {
    OpenedVault opened = open_vault_text(token_, password);
    if (!record_address(opened.record)) return VaultOpening::not_opened;
    record_ = std::move(opened.record);
    integrity_ = opened.integrity;
    return VaultOpening::opened;
  } catch (const VaultAlteredError&) {
    return VaultOpening::altered;
  } catch (const VaultError&) {
    return VaultOpening::not_opened;
  }
}

void PasswordChange::seal(std::string_view password) {
  if (!record_) throw VaultError("no vault is open to seal again");
  const SecureJson& record = *record_;
  const std::string text = encrypt_data(record, password);
  replace_file(lock_, token_, text, [&](std::span<const std::uint8_t> written) {
    const OpenedVault back = open_vault_text(written, password);
    // Equality of ordered values compares the members in their order.
    if (back.record != record || back.integrity != Integrity::verified) {
      throw VaultError("cannot write " + lock_.name() + ": the new file does not open to the same record");
    }
  });
}

}  // namespace amberlocker
