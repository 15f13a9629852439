// amberlocker-vault: checks a vault file and changes its password from the command line. It links
// the vault and OpenSSL only: no window, no web view, no server.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <exception>
#include <span>
#include <string>

#include "app/vault_tool/command_line.h"
#include "app/vault_tool/commands.h"
#include "app/vault_tool/exit_status.h"
#include "app/vault_tool/password_input.h"
#include "app/vault_tool/tool_output.h"

namespace {

using namespace amberlocker::vault_tool;

// The process holds passwords and an opened record with its private key and seed. Release builds
// write no core dump and cannot be attached to by processes of the same user; debug builds leave
// both alone for the developer. Failures weaken nothing that was there before.
void harden_process() noexcept {
#ifndef AMBER_DEBUG_BUILD
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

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
  }
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  harden_process();
  try {
    const std::span<const char* const> args(argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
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
