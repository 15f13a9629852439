#include "vault/vault_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "vault/path_text.h"
#include "vault/platform/posix/file_writing.h"
#include "vault/platform/posix/vault_lock_held.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;

// A vault that is replaced again each time its lock has been taken is given up on after this many
// tries; one replacement in between costs one more try.
constexpr int kAttempts = 100;

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

VaultLock::VaultLock(const fs::path& path) : held_(std::make_unique<Held>()), name_(path_text(path)) {
  const std::string& name = name_;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    if (error) raise_system_error("cannot open " + name, error.value());
    // Looked at before it is opened, as the vault reader does: opening a device can have effects
    // of its own, and opening a FIFO wakes a writer that waits for a reader.
    struct stat entry {};
    if (::lstat(target.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
      throw VaultError(name + " is not a regular file");
    }
    // Non-blocking, so that a FIFO put in the vault's place cannot make the open wait; no symbolic
    // link is followed any more, the target being resolved already.
    FileDescriptor fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ELOOP || errno == ENOENT) continue;  // the target changed since it was resolved
      raise_system_error("cannot open " + name, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) raise_system_error("cannot read " + name, errno);
    if (!S_ISREG(st.st_mode)) throw VaultError(name + " is not a regular file");  // as the reader says it
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) raise_system_error("cannot lock " + name, errno);
    }
    held_->fd = std::move(fd);
    target_ = std::move(target);
    if (still_in_place() && fs::canonical(path, error) == target_ && !error) return;
    held_->fd = FileDescriptor();  // replaced while this process waited: unlock and lock the new file
  }
  throw VaultError("cannot lock " + name + ": it keeps being replaced");
}

VaultLock::VaultLock(VaultLock&& other) noexcept = default;
VaultLock& VaultLock::operator=(VaultLock&& other) noexcept = default;
VaultLock::~VaultLock() = default;

bool VaultLock::still_in_place() const noexcept {
  struct stat locked {};
  struct stat at_path {};
  return ::fstat(held_->fd.get(), &locked) == 0 && ::lstat(target_.c_str(), &at_path) == 0 &&
         same_file(locked, at_path);
}

}  // namespace amberlocker
