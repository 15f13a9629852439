#pragma once
// The three commands of amberlocker-vault. Each answers the process's exit status (exit_status.h)
// and prints its result and reasons itself; a password that cannot be read raises
// PasswordInputError. Messages name the vault by the path as it was given.
#include "app/vault_tool/command_line.h"

namespace amberlocker::vault_tool {

// Reads the vault file and opens it with the password exactly as the window's unlock does (the
// vault reader, then decrypt_data), and prints the summary of its record.
int run_check(const Command& command);

// Asks the current password and opens the vault with it, then asks the new one twice, applies the
// page's rule to it, and seals the record under the new password (vault/password_change.h).
int run_passwd(const Command& command);

// Asks the password, opens the vault with it, and seals the record under the same password again,
// now with an integrity check, as passwd seals it.
int run_reseal(const Command& command);

}  // namespace amberlocker::vault_tool
