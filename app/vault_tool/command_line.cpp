#include "app/vault_tool/command_line.h"

#include <string_view>

#include "vault/config_file.h"
#include "vault/path_text.h"

namespace amberlocker::vault_tool {

const char* const SYNOPSIS =
    "Usage: amberlocker-vault check [--password-stdin] [--json] [FILE]\n"
    "       amberlocker-vault passwd [--password-stdin] [FILE]\n"
    "       amberlocker-vault reseal [--password-stdin] [FILE]\n"
    "       amberlocker-vault --help | --version\n";

const char* const HELP =
    "Usage: amberlocker-vault check [--password-stdin] [--json] [FILE]\n"
    "       amberlocker-vault passwd [--password-stdin] [FILE]\n"
    "       amberlocker-vault reseal [--password-stdin] [FILE]\n"
    "       amberlocker-vault --help | --version\n"
    "\n"
    "Checks an AmberLocker vault file, changes its password, or seals it again with an integrity\n"
    "check. FILE is vault.dat in the working directory unless given. Passwords are asked on the\n"
    "terminal without echo, or read from standard input with --password-stdin, one per line; never\n"
    "from the command line.\n"
    "\n"
    "  check    opens the vault as the window's unlock does and prints its address, the time it\n"
    "           was created, and whether its integrity was verified (\"integrity: none\" for a vault\n"
    "           sealed without a check)\n"
    "  passwd   asks the current password and opens the vault with it, then asks the new one (at\n"
    "           least 8 characters, refused at once when shorter) and once more, and seals the same\n"
    "           record under the new password, with an integrity check, replacing the file\n"
    "           atomically; a new password equal to the current one writes nothing (status 0,\n"
    "           \"unchanged\", and it is not asked again)\n"
    "  reseal   asks the password and seals the same record under it again with an integrity\n"
    "           check, replacing the file atomically as passwd does\n"
    "\n"
    "  --password-stdin  read the password from standard input (passwd: three lines, the current\n"
    "                    password, the new one, the new one again; two when the new one is refused\n"
    "                    or is the current one)\n"
    "  --json            check: print {\"address\": ..., \"created\": ..., \"integrity\": ...}, created\n"
    "                    null when unknown, integrity \"verified\" or \"none\"\n"
    "  --help            print this help\n"
    "  --version         print the version\n"
    "\n"
    "Exit status: 0 done (passwd: also unchanged, the new password being the current one); 1 the\n"
    "vault does not open with this password; 2 usage, or a new password that breaks the rule; 3 the\n"
    "file cannot be used (the reason on standard error); 4 the vault\n"
    "was changed after it was sealed, and was not opened.\n";

Command parse_command_line(std::span<const char* const> args) {
  Command command;
  command.file = CONFIG_FILE;
  bool have_action = false;
  bool have_file = false;
  bool options_ended = false;
  for (const char* const arg_text : args) {
    const std::string_view arg(arg_text);
    if (!options_ended && arg.size() > 1 && arg.front() == '-') {
      if (arg == "--") {
        options_ended = true;
      } else if (arg == "--help" || arg == "-h") {
        return Command{Action::help, false, false, {}};
      } else if (arg == "--version") {
        return Command{Action::version, false, false, {}};
      } else if (arg == "--password-stdin" && have_action) {
        command.password_stdin = true;
      } else if (arg == "--json" && have_action && command.action == Action::check) {
        command.json = true;
      } else if (!have_action) {
        throw UsageError("no command before " + std::string(arg) + " (check, passwd or reseal)");
      } else {
        throw UsageError("unknown option " + std::string(arg));
      }
    } else if (!have_action) {
      if (arg == "check") {
        command.action = Action::check;
      } else if (arg == "passwd") {
        command.action = Action::passwd;
      } else if (arg == "reseal") {
        command.action = Action::reseal;
      } else {
        throw UsageError("unknown command " + std::string(arg) + " (check, passwd or reseal)");
      }
      have_action = true;
    } else if (!have_file) {
      if (arg.empty()) throw UsageError("the file name is empty");
      command.file = path_from_text(arg);
      have_file = true;
    } else {
      throw UsageError("more than one file: " + std::string(arg));
    }
  }
  if (!have_action) throw UsageError("no command (check, passwd or reseal)");
  return command;
}

}  // namespace amberlocker::vault_tool
