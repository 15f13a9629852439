/*
 * Parses the arguments into a Command in one pass from left to right, and holds the two usage
 * texts. Three flags carry the state: a command word was seen, a file was seen, "--" ended the
 * options. The command word has to come before its options and its file, and the first argument
 * that does not fit raises UsageError.
 */
#include "app/vault_tool/command_line.h"

#include <string_view>

#include "vault/config_file.h"

namespace amberlocker::vault_tool {

const char* const SYNOPSIS =
    "Usage: amberlocker-vault check [--password-stdin] [--json] [FILE]\n"
    "       amberlocker-vault passwd [--password-stdin] [FILE]\n"
    "       amberlocker-vault --help | --version\n";

const char* const HELP =
    "Usage: amberlocker-vault check [--password-stdin] [--json] [FILE]\n"
    "       amberlocker-vault passwd [--password-stdin] [FILE]\n"
    "       amberlocker-vault --help | --version\n"
    "\n"
    "Checks an AmberLocker vault file, or changes its password. FILE is vault.dat in the working\n"
    "directory unless given. Passwords are asked on the terminal without echo, or read from standard\n"
    "input with --password-stdin, one per line; never from the command line.\n"
    "\n"
    "  check    opens the vault as the window's unlock does and prints its address and the time it\n"
    "           was created\n"
    "  passwd   asks the current password, then the new one twice (at least 8 characters), and\n"
    "           seals the same record under the new password, replacing the file atomically\n"
    "\n"
    "  --password-stdin  read the password from standard input (passwd: three lines, the current\n"
    "                    password, the new one, the new one again)\n"
    "  --json            check: print {\"address\": ..., \"created\": ...}, created null when unknown\n"
    "  --help            print this help\n"
    "  --version         print the version\n"
    "\n"
    "Exit status: 0 done; 1 the vault does not open with this password; 2 usage, or a new password\n"
    "that breaks the rule; 3 the file cannot be used (the reason on standard error).\n";

Command parse_command_line(std::span<const char* const> args) {
  Command command;
  command.file = CONFIG_FILE;
  bool have_action = false;
  // Needed because command.file already holds the default, so its content cannot tell whether FILE
  // was given.
  bool have_file = false;
  bool options_ended = false;
  for (const char* const arg_text : args) {
    const std::string_view arg(arg_text);
    // A lone "-" has size 1 and is no option: it is taken as the command word or the file name.
    if (!options_ended && arg.size() > 1 && arg.front() == '-') {
      if (arg == "--") {
        // Holds for the rest of the line, even ahead of the command word: "-- check --json" checks
        // a file named "--json".
        options_ended = true;
      } else if (arg == "--help" || arg == "-h") {
        // Answers at once, leaving later arguments unread: "check a --help b" gives help, while
        // "check a b --help" fails at b first.
        return Command{Action::help, false, false, {}};
      } else if (arg == "--version") {
        return Command{Action::version, false, false, {}};
      } else if (arg == "--password-stdin" && have_action) {
        command.password_stdin = true;
      } else if (arg == "--json" && have_action && command.action == Action::check) {
        command.json = true;
      } else if (!have_action) {
        // Reached by "--json check" as well: an option of a command is refused until that command
        // has been read. With "passwd --json" the action is set, so the next branch reports an
        // unknown option.
        throw UsageError("no command before " + std::string(arg) + " (check or passwd)");
      } else {
        throw UsageError("unknown option " + std::string(arg));
      }
    } else if (!have_action) {
      if (arg == "check") {
        command.action = Action::check;
      } else if (arg == "passwd") {
        command.action = Action::passwd;
      } else {
        throw UsageError("unknown command " + std::string(arg) + " (check or passwd)");
      }
      have_action = true;
    } else if (!have_file) {
      // An empty argument would otherwise replace the default with an empty path.
      if (arg.empty()) throw UsageError("the file name is empty");
      command.file = std::filesystem::path(arg);
      have_file = true;
    } else {
      throw UsageError("more than one file: " + std::string(arg));
    }
  }
  // Reached when there are no arguments, or only "--".
  if (!have_action) throw UsageError("no command (check or passwd)");
  return command;
}

}  // namespace amberlocker::vault_tool
