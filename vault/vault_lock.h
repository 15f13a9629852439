#pragma once
// The vault's lock: an exclusive advisory lock (flock) on the vault file itself, held by whoever
// replaces an existing vault file, from before it reads the old content until the new file has
// been renamed into place. Two replacements therefore never both start from the same content: the
// second waits, and then finds and locks the new file.
//
// Readers take no lock: a replacement renames a whole file into place, so a reader sees the old
// file or the new one, each complete. Creating a vault takes none either: it only ever links a file
// in where no entry exists (see vault_file.h), and a replacement never leaves the path without one,
// so a create and a replacement never act on the same vault.
#include <filesystem>
#include <string>

#include "vault/file_descriptor.h"

namespace amberlocker {

class VaultLock {
 public:
  // Waits for the lock on the regular file that `path` names (after every symbolic link), then
  // makes sure that this file still stands at the path: when a replacement finished in the
  // meantime, the file now there is locked instead. Raises VaultError when the path names no
  // regular file, when it cannot be opened for reading, or when it keeps being replaced; its
  // message names the file by `path` as given. The entry's type is looked at before it is opened,
  // so a FIFO or a device is never opened.
  explicit VaultLock(const std::filesystem::path& path);

  // `path` as it was given: how messages about this vault name it.
  const std::string& name() const noexcept { return name_; }

  // The locked file's own path: `path` with every symbolic link resolved. A replacement is written
  // here, in this folder, so that a symbolic link to the vault stays a link.
  const std::filesystem::path& target() const noexcept { return target_; }

  // A descriptor of the locked file, opened for reading.
  int fd() const noexcept { return fd_.get(); }

  // True while the entry at target() is still the locked file.
  bool still_in_place() const noexcept;

  // The lock ends when the descriptor is closed.

 private:
  FileDescriptor fd_;
  std::filesystem::path target_;
  std::string name_;
};

}  // namespace amberlocker
