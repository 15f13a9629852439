#include "app/vault_tool/password_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/vault_tool/terminal_prompt.h"

namespace amberlocker::vault_tool {
namespace {

// One line of standard input, read a byte at a time so that nothing beyond it is taken from the
// input and nothing of it stays in a buffer of the C library.
PromptResult read_stdin_line(SecureBytes& line) {
  line.clear();
  bool too_long = false;
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PromptResult::failed;
    }
    if (n == 0) {
      if (!any) return PromptResult::end_of_input;
      break;  // a last line without its line feed
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < MAX_PASSWORD_BYTES) {
      line.push_back(static_cast<std::uint8_t>(c));
    } else {
      too_long = true;
    }
  }
  return too_long ? PromptResult::too_long : PromptResult::line;
}

}  // namespace

PasswordInput::PasswordInput(bool from_stdin) {
  if (from_stdin) return;
  tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_ < 0) throw PasswordInputError("no terminal to ask the password on; give it with --password-stdin");
}

PasswordInput::~PasswordInput() {
  if (tty_ >= 0) ::close(tty_);
}

SecureBytes PasswordInput::next(const char* prompt, const std::string& what) {
  SecureBytes line;
  line.reserve(256);
  const PromptResult result =
      tty_ >= 0 ? read_line_without_echo(tty_, prompt, MAX_PASSWORD_BYTES, line) : read_stdin_line(line);
  switch (result) {
    case PromptResult::line:
      return line;
    case PromptResult::end_of_input:
      throw PasswordInputError((tty_ >= 0 ? "the terminal's input ended before " : "standard input ended before ") +
                               what);
    case PromptResult::too_long:
      throw PasswordInputError(what + " is longer than " + std::to_string(MAX_PASSWORD_BYTES) + " bytes");
    case PromptResult::failed:
    case PromptResult::interrupted:
      break;
  }
  throw PasswordInputError(std::string("cannot read ") + what + " from " +
                           (tty_ >= 0 ? "the terminal" : "standard input"));
}

}  // namespace amberlocker::vault_tool
