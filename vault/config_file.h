#pragma once
// The vault file's name, relative to the process's working directory at the time of each use.

namespace amberlocker {

inline constexpr const char* CONFIG_FILE = "vault.dat";

}  // namespace amberlocker
