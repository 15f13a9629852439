#pragma once
// The Windows form of mode 0600: a security descriptor whose access list is protected (nothing is
// inherited from the folder) and grants full access to the user who runs the program alone, and to
// the owner of the file being replaced when that is another account (an administrator's passwd on
// a user's vault leaves it readable by that user, as POSIX systems keep the old file's owner).
#include <windows.h>

#include <memory>
#include <vector>

namespace amberlocker {

// A security identifier copied into memory of its own.
using Sid = std::vector<BYTE>;

// The user of the process's token. Raises VaultError when it cannot be read.
Sid current_user();

// The owner of the object that `handle` (opened with READ_CONTROL) names; empty when it cannot be
// read.
Sid owner_of(HANDLE handle);

class OwnerOnlySecurity {
 public:
  // Full access for `users` (one or more; duplicates count once), nothing for anyone else. Raises
  // VaultError when the descriptor cannot be made.
  explicit OwnerOnlySecurity(const std::vector<Sid>& users);
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // For CreateFileW: the descriptor, not inheritable by child processes.
  SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

 private:
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace amberlocker
