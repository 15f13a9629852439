#pragma once
// Where the passwords come from: the terminal, or standard input with --password-stdin.
//
// On the terminal each password is asked with a prompt on standard error and read from the terminal
// with echo turned off (see terminal_prompt.h). From standard input each password is one line: its
// final line feed removed and nothing else (a carriage return before it stays part of the
// password); a last line without a line feed counts as a line. Passwords are held in buffers
// that are wiped when released.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/vault_tool/terminal_prompt.h"
#include "vault/secure_memory.h"

namespace amberlocker::vault_tool {

// The longest password read, in bytes; a longer line is refused.
inline constexpr std::size_t MAX_PASSWORD_BYTES = 65536;

// No password could be read; the message says why (no terminal, input ended, a line too long).
class PasswordInputError : public std::runtime_error {
 public:
  explicit PasswordInputError(const std::string& message) : std::runtime_error(message) {}
};

class PasswordInput {
 public:
  // Standard input (`from_stdin`) or the terminal. Raises PasswordInputError when the terminal
  // is wanted and the process has none.
  explicit PasswordInput(bool from_stdin);
  PasswordInput(const PasswordInput&) = delete;
  PasswordInput& operator=(const PasswordInput&) = delete;
  ~PasswordInput();

  // The next password. `prompt` is shown on the terminal ("New password: "); `what` names the
  // password in the error raised when none comes ("the new password").
  SecureBytes next(const char* prompt, const std::string& what);

 private:
  std::unique_ptr<PromptTerminal> terminal_;  // null when reading standard input
};

// The password's bytes as text for the vault's functions.
inline std::string_view as_text(const SecureBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace amberlocker::vault_tool
