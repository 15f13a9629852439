#pragma once
// The vault's lock: an exclusive lock held by whoever replaces an existing vault file, from before
// it reads the old content until the new file has been renamed into place. Two replacements
// therefore never both start from the same content: the second waits, and then works on the new
// file. On POSIX systems it is an advisory lock (flock) on the vault file itself. On Windows a file
// that a handle locks cannot be replaced, so the lock is a byte-range lock (LockFileEx) on a lock
// file beside the vault, ".<name>.lock" in the vault's folder, which is made when it is missing and
// never removed (removing it could let two holders lock two different files); the vault itself is
// held open only while it is looked at.
//
// Readers take no lock: a replacement renames a whole file into place, so a reader sees the old
// file or the new one, each complete. Creating a vault takes none either: it only ever links a file
// in where no entry exists (see vault_file.h), and a replacement never leaves the path without one,
// so a create and a replacement never act on the same vault.
#include <filesystem>
#include <memory>
#include <string>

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
  VaultLock(VaultLock&& other) noexcept;
  VaultLock& operator=(VaultLock&& other) noexcept;
  ~VaultLock();

  // `path` as it was given: how messages about this vault name it.
  const std::string& name() const noexcept { return name_; }

  // The locked file's own path: `path` with every symbolic link resolved. A replacement is written
  // here, in this folder, so that a symbolic link to the vault stays a link.
  const std::filesystem::path& target() const noexcept { return target_; }

  // True while the entry at target() is still the locked file.
  bool still_in_place() const noexcept;

  // What the system holds while the lock is held (the locked file's descriptor; on Windows the
  // lock file's handle and the vault's identity), as the system's own code defines it; the
  // replacement of the vault reads it. The lock ends when it is released.
  struct Held;
  const Held& held() const noexcept { return *held_; }

 private:
  std::unique_ptr<Held> held_;
  std::filesystem::path target_;
  std::string name_;
};

}  // namespace amberlocker
