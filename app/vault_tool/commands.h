#pragma once
// The two commands of amberlocker-vault. Each answers the process's exit status (exit_status.h)
// and prints its result and reasons itself; a password that cannot be read raises
// PasswordInputError.
#include "app/vault_tool/command_line.h"

namespace amberlocker::vault_tool {

// Reads the vault file and opens it with the password exactly as the window's unlock does (the
// vault reader, then decrypt_data), and prints the summary of its record.
int run_check(const Command& command);

// Asks the current password and the new one twice, applies the page's rule to the new one, and
// changes the vault file's password (vault/password_change.h).
int run_passwd(const Command& command);

}  // namespace amberlocker::vault_tool
