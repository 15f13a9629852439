#pragma once
// The text of a Windows error for the vault's messages. The errors that have an errno value of the
// same meaning read as the POSIX systems' texts ("No such file or directory", "Permission denied",
// ...), so that a message reads the same on every system; any other reads as Windows' own text.
#include <string>

namespace amberlocker {

std::string system_error_text(unsigned long error);

// Raises VaultError "<what>: <system_error_text(error)>".
[[noreturn]] void raise_system_error(const std::string& what, unsigned long error);

// The errno value of the same meaning (EPIPE for a pipe whose reader is gone, ...), EIO for one that
// has none.
int errno_of(unsigned long error) noexcept;

}  // namespace amberlocker
