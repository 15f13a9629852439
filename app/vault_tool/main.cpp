// amberlocker-vault: checks a vault file, changes its password and seals it again with an integrity
// check, from the command line. It links the vault (and through it the system's cryptography)
// only: no window, no web view, no server.
#include <exception>
#include <string>
#include <vector>

#include "app/vault_tool/command_line.h"
#include "app/vault_tool/commands.h"
#include "app/vault_tool/exit_status.h"
#include "app/vault_tool/password_input.h"
#include "app/vault_tool/program_arguments.h"
#include "app/vault_tool/tool_output.h"
#include "vault/process_hardening.h"

namespace {

using namespace amberlocker::vault_tool;

int run(const Command& command) {
  switch (command.action) {
    case Action::help:
      return write_stdout(HELP) == 0 ? EXIT_DONE : EXIT_FILE_UNUSABLE;
    case Action::version:
      return write_stdout("amberlocker-vault " AMBER_VAULT_TOOL_VERSION "\n") == 0 ? EXIT_DONE : EXIT_FILE_UNUSABLE;
    case Action::check:
      return run_check(command);
    case Action::passwd:
      return run_passwd(command);
    case Action::reseal:
      return run_reseal(command);
  }
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  // The process holds passwords and an opened record with its private key and seed.
  amberlocker::harden_process();
  try {
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    std::vector<const char*> args;
    args.reserve(arguments.size());
    for (const std::string& argument : arguments) args.push_back(argument.c_str());
    return run(parse_command_line(args));
  } catch (const UsageError& e) {
    print_note(e.what());
    write_stderr(SYNOPSIS);
    return EXIT_USAGE;
  } catch (const PasswordInputError& e) {
    print_note(e.what());
    return EXIT_USAGE;
  } catch (const std::exception& e) {
    print_note(e.what());
    return EXIT_FILE_UNUSABLE;
  }
}
