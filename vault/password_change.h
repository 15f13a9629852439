#pragma once
// Changing a vault file's password: its record is opened with the current password and sealed
// again, exactly as it was read (every member, in its order, with its value, members beyond the
// usual three included), under the new password with a fresh salt and nonce; the file is replaced
// atomically while the vault's lock is held (see vault_lock.h and vault_replace.h).
#include <filesystem>
#include <string_view>

namespace amberlocker {

enum class PasswordChange {
  changed,
  // The file does not open with the current password, or opens to a record without an address,
  // which the window cannot show either. Nothing was written.
  not_opened,
};

// Reads the vault file at `path` with the vault reader (read_whole_file) and opens it with
// decrypt_data, as the window's unlock does; seals the record under `new_password`; replaces the
// file once the new file, read back, opens with `new_password` to the same record. Raises
// VaultError when the file cannot be read, locked or replaced; the vault is then as it was.
// `new_password` must be UTF-8 text.
PasswordChange change_password(const std::filesystem::path& path, std::string_view current_password,
                               std::string_view new_password);

}  // namespace amberlocker
