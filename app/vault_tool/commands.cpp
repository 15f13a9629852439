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
#include "vault/path_text.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"
#include "vault/wallet_record.h"

namespace amberlocker::vault_tool {
namespace {

int does_not_open(const Command& command) {
  print_note(path_text(command.file) + " does not open with this password (a wrong password or damaged content)");
  return EXIT_DOES_NOT_OPEN;
}

int altered(const Command& command) {
  print_note(path_text(command.file) +
             " was changed after it was sealed: its content does not match its integrity check, so it was not "
             "opened");
  return EXIT_ALTERED;
}

// The vault file's whole content, read as the window reads it; nothing (with the reason printed)
// when it cannot be used.
std::optional<SecureBytes> read_vault(const Command& command) {
  try {
    return read_whole_file(command.file, path_text(command.file));
  } catch (const VaultError& e) {
    print_note(e.what());
    return std::nullopt;
  }
}

// The vault locked and read for sealing it anew; nothing (with the reason printed) when it cannot
// be used. A file that cannot be used is told before any password is asked.
std::optional<PasswordChange> lock_vault(const Command& command) {
  try {
    return std::optional<PasswordChange>(std::in_place, command.file);
  } catch (const VaultError& e) {
    print_note(e.what());
    return std::nullopt;
  }
}

// Opens the locked vault with `password`: EXIT_DONE when it opened, else the status of the run
// (the reason printed).
int open_locked(PasswordChange& vault, const Command& command, const SecureBytes& password) {
  switch (vault.open(as_text(password))) {
    case VaultOpening::opened:
      return EXIT_DONE;
    case VaultOpening::not_opened:
      return does_not_open(command);
    case VaultOpening::altered:
      return altered(command);
  }
  return does_not_open(command);
}

// Seals the opened vault under `password`; `done` is the note printed when it is in place.
int seal_locked(PasswordChange& vault, const SecureBytes& password, const char* failed, const std::string& done) {
  try {
    vault.seal(as_text(password));
  } catch (const VaultError& e) {
    print_note(std::string(e.what()) + failed);
    return EXIT_FILE_UNUSABLE;
  }
  print_note(done);
  return EXIT_DONE;
}

}  // namespace

int run_check(const Command& command) {
  const std::optional<SecureBytes> token = read_vault(command);
  if (!token) return EXIT_FILE_UNUSABLE;
  PasswordInput input(command.password_stdin);
  const SecureBytes password = input.next("Password: ", "the password");

  OpenedVault opened;  // the record in secure memory, as the window's held record
  try {
    opened = open_vault_text(*token, as_text(password));
  } catch (const VaultAlteredError&) {
    return altered(command);
  } catch (const VaultError&) {
    return does_not_open(command);
  }
  // A record without an address is no wallet: the window shows none for it either.
  const std::optional<RecordSummary> summary = summarize(opened.record, opened.integrity);
  if (!summary) return does_not_open(command);

  if (const int error = write_stdout(command.json ? summary_json(*summary) : summary_lines(*summary))) {
    print_note(std::string("cannot write to standard output: ") + std::strerror(error));
    return EXIT_FILE_UNUSABLE;
  }
  return EXIT_DONE;
}

int run_passwd(const Command& command) {
  std::optional<PasswordChange> vault = lock_vault(command);
  if (!vault) return EXIT_FILE_UNUSABLE;
  PasswordInput input(command.password_stdin);
  const SecureBytes current = input.next("Current password: ", "the current password");
  if (const int status = open_locked(*vault, command, current)) return status;
  const SecureBytes fresh = input.next("New password: ", "the new password");
  if (const std::optional<std::string> refusal = new_password_refusal(as_text(fresh))) {
    print_note(*refusal + "; the password was not changed");
    return EXIT_USAGE;
  }
  // The vault already opens with it: nothing to write (a vault without an integrity check keeps
  // none; reseal gives it one).
  if (as_text(fresh) == as_text(current)) {
    print_note("the new password is the current one: " + command.file.string() + " is unchanged" +
               (vault->integrity() == Integrity::verified
                    ? std::string()
                    : std::string(" (sealed without an integrity check; \"amberlocker-vault reseal\" adds one)")));
    return EXIT_DONE;
  }
  const SecureBytes again = input.next("New password again: ", "the new password again");
  if (as_text(again) != as_text(fresh)) {
    print_note("Passwords do not match; the password was not changed");
    return EXIT_USAGE;
  }
  return seal_locked(*vault, fresh, "; the password was not changed",
                     "the password of " + path_text(command.file) + " is changed");
}

int run_reseal(const Command& command) {
  std::optional<PasswordChange> vault = lock_vault(command);
  if (!vault) return EXIT_FILE_UNUSABLE;
  PasswordInput input(command.password_stdin);
  const SecureBytes password = input.next("Password: ", "the password");
  if (const int status = open_locked(*vault, command, password)) return status;
  const char* const before = vault->integrity() == Integrity::verified ? "had one already" : "had none";
  return seal_locked(*vault, password, "; the vault was not sealed again",
                     path_text(command.file) + " is sealed again with an integrity check (it " + before + ")");
}

}  // namespace amberlocker::vault_tool
