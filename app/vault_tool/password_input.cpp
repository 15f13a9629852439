#include "app/vault_tool/password_input.h"

#include "vault/standard_stream.h"

namespace amberlocker::vault_tool {
namespace {

// One line of standard input, read a byte at a time so that nothing beyond it is taken from the
// input and nothing of it stays in a buffer of the C library.
PromptResult read_stdin_line(SecureBytes& line) {
  line.clear();
  bool too_long = false;
  bool any = false;
  for (;;) {
    std::uint8_t c = 0;
    const std::ptrdiff_t n = read_standard_input({&c, 1});
    if (n < 0) return PromptResult::failed;
    if (n == 0) {
      if (!any) return PromptResult::end_of_input;
      break;  // a last line without its line feed
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < MAX_PASSWORD_BYTES) {
      line.push_back(c);
    } else {
      too_long = true;
    }
  }
  return too_long ? PromptResult::too_long : PromptResult::line;
}

}  // namespace

PasswordInput::PasswordInput(bool from_stdin) {
  if (from_stdin) return;
  terminal_ = open_prompt_terminal();
  if (!terminal_) throw PasswordInputError("no terminal to ask the password on; give it with --password-stdin");
}

PasswordInput::~PasswordInput() = default;

SecureBytes PasswordInput::next(const char* prompt, const std::string& what) {
  SecureBytes line;
  line.reserve(256);
  const PromptResult result =
      terminal_ ? terminal_->read_line_without_echo(prompt, MAX_PASSWORD_BYTES, line) : read_stdin_line(line);
  switch (result) {
    case PromptResult::line:
      return line;
    case PromptResult::end_of_input:
      throw PasswordInputError((terminal_ ? "the terminal's input ended before " : "standard input ended before ") +
                               what);
    case PromptResult::too_long:
      throw PasswordInputError(what + " is longer than " + std::to_string(MAX_PASSWORD_BYTES) + " bytes");
    case PromptResult::failed:
    case PromptResult::interrupted:
      break;
  }
  throw PasswordInputError(std::string("cannot read ") + what + " from " +
                           (terminal_ ? "the terminal" : "standard input"));
}

}  // namespace amberlocker::vault_tool
