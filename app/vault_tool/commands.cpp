#include "app/vault_tool/commands.h"

#include <cstring>
#include <optional>
#include <string>

#include "app/vault_tool/exit_status.h"
#include "app/vault_tool/new_password_rule.h"
#include "app/vault_tool/password_input.h"
#include "app/vault_tool/record_summary.h"
#include "app/vault_tool/tool_output.h"
#include "vault/password_change.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"
#include "vault/wallet_record.h"

namespace amberlocker::vault_tool {
namespace {

int does_not_open(const Command& command) {
  print_note(command.file.string() + " does not open with this password (a wrong password or damaged content)");
  return EXIT_DOES_NOT_OPEN;
}

// The vault file's whole content, read as the window reads it; nothing (with the reason printed)
// when it cannot be used.
std::optional<SecureBytes> read_vault(const Command& command) {
  try {
    return read_whole_file(command.file);
  } catch (const VaultError& e) {
    print_note(e.what());
    return std::nullopt;
  }
}

}  // namespace

int run_check(const Command& command) {
  const std::optional<SecureBytes> token = read_vault(command);
  if (!token) return EXIT_FILE_UNUSABLE;
  PasswordInput input(command.password_stdin);
  const SecureBytes password = input.next("Password: ", "the password");

  SecureJson record;  // in secure memory, as the window's held record
  try {
    record = decrypt_data(*token, as_text(password));
  } catch (const VaultError&) {
    return does_not_open(command);
  }
  // A record without an address is no wallet: the window shows none for it either.
  const std::optional<RecordSummary> summary = summarize(record);
  if (!summary) return does_not_open(command);

  if (const int error = write_stdout(command.json ? summary_json(*summary) : summary_lines(*summary))) {
    print_note(std::string("cannot write to standard output: ") + std::strerror(error));
    return EXIT_FILE_UNUSABLE;
  }
  return EXIT_DONE;
}

int run_passwd(const Command& command) {
  // A file that cannot be used is told before any password is asked.
  if (!read_vault(command)) return EXIT_FILE_UNUSABLE;
  PasswordInput input(command.password_stdin);
  const SecureBytes current = input.next("Current password: ", "the current password");
  const SecureBytes fresh = input.next("New password: ", "the new password");
  const SecureBytes again = input.next("New password again: ", "the new password again");
  if (const std::optional<std::string> refusal = new_password_refusal(as_text(fresh), as_text(again))) {
    print_note(*refusal + "; the password was not changed");
    return EXIT_USAGE;
  }
  try {
    if (change_password(command.file, as_text(current), as_text(fresh)) == PasswordChange::not_opened) {
      return does_not_open(command);
    }
  } catch (const VaultError& e) {
    print_note(std::string(e.what()) + "; the password was not changed");
    return EXIT_FILE_UNUSABLE;
  }
  print_note("the password of " + command.file.string() + " is changed");
  return EXIT_DONE;
}

}  // namespace amberlocker::vault_tool
