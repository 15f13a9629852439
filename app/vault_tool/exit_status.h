#pragma once
// How a run of amberlocker-vault ends.
//   0  done: the vault opened (check), its password was changed (passwd), or it was sealed again
//      with integrity (reseal); also passwd with a new password equal to the current one, which
//      writes nothing and says "unchanged" (the vault opens with the password given as the new
//      one); also --help, --version
//   1  the vault does not open with this password: a wrong password and damaged content are not
//      told apart, as in the window; a record without an address counts as damaged
//   2  usage: the command line, a password that could not be read, a new password against the rule
//   3  the file cannot be used: absent, not a regular file, too large, unreadable, or a write that
//      failed (the reason on standard error)
//   4  the vault was changed after it was sealed (it was sealed with integrity and its content no
//      longer matches): it was not opened, and nothing was written
//   128 + n  ended by signal n while asking for a password (the terminal's settings put back first)

namespace amberlocker::vault_tool {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_DOES_NOT_OPEN = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_FILE_UNUSABLE = 3;
inline constexpr int EXIT_ALTERED = 4;

}  // namespace amberlocker::vault_tool
