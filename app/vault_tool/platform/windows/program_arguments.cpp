// The arguments from the command line's wide text (GetCommandLineW), split as the C library splits
// them (CommandLineToArgvW), each converted to UTF-8.
#include "app/vault_tool/program_arguments.h"

#include <windows.h>
// shellapi.h needs windows.h first
#include <shellapi.h>

#include <stdexcept>

#include "vault/platform/windows/wide_text.h"

namespace amberlocker::vault_tool {

std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) throw std::runtime_error("cannot read the command line");
  std::vector<std::string> arguments;
  try {
    for (int i = 1; i < count; ++i) arguments.push_back(utf8_from_wide(wide[i]));
  } catch (...) {
    ::LocalFree(wide);
    throw;
  }
  ::LocalFree(wide);
  return arguments;
}

}  // namespace amberlocker::vault_tool
