#pragma once
// The command line of amberlocker-vault:
//   amberlocker-vault check [--password-stdin] [--json] [FILE]
//   amberlocker-vault passwd [--password-stdin] [FILE]
//   amberlocker-vault reseal [--password-stdin] [FILE]
//   amberlocker-vault --help | --version
// Options may stand before or after FILE; "--" ends the options. No option takes a password: a
// password is never read from the command line.
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace amberlocker::vault_tool {

enum class Action { help, version, check, passwd, reseal };

struct Command {
  Action action = Action::help;
  bool password_stdin = false;  // the password(s) one per line on standard input, not the terminal
  bool json = false;            // check only: one JSON object instead of two lines
  std::filesystem::path file;   // vault.dat in the working directory unless given
};

// A command line that does not fit the grammar; the message says why.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// The arguments after the program's name. Raises UsageError.
Command parse_command_line(std::span<const char* const> args);

// The synopsis (printed after a usage error) and the whole help text (--help).
extern const char* const SYNOPSIS;
extern const char* const HELP;

}  // namespace amberlocker::vault_tool
