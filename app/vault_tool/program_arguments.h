#pragma once
// The program's command line as UTF-8 text: on POSIX systems the arguments as they are given, on
// Windows the command line's wide text (the arguments given in the system's code page would lose
// every character outside it) converted to UTF-8.
#include <string>
#include <vector>

namespace amberlocker::vault_tool {

// The arguments after the program's name.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace amberlocker::vault_tool
