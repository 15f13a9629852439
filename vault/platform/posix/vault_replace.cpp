/*
 * Replaces a locked vault file by writing the new text to a temporary file and renaming that over
 * the old one, so a reader opening the path finds either the whole old file or the whole new one.
 * The lock supplies the target, its name for messages and the descriptor from which the old owner
 * is read. The rename comes last, after the new file has been synced, read back and checked, and
 * the old one compared with what the caller expects. An exception before it removes the temporary
 * file and leaves the target alone.
 */
#include "vault/vault_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "vault/platform/posix/file_descriptor.h"
#include "vault/platform/posix/file_writing.h"
#include "vault/platform/posix/vault_lock_held.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"

namespace amberlocker {
namespace {

bool equal_bytes(std::span<const std::uint8_t> a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), reinterpret_cast<const std::uint8_t*>(b.data()));
}

bool equal_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

void replace_file(const VaultLock& lock, std::span<const std::uint8_t> expected, std::string_view text,
                  const WrittenCheck& check) {
  const std::filesystem::path& target = lock.target();
  const std::string& name = lock.name();
  const std::filesystem::path dir = target.parent_path();

  struct stat old_file {};
  if (::fstat(lock.held().fd.get(), &old_file) != 0) raise_system_error("cannot read " + name, errno);

  // It lies in the target's own folder because rename cannot cross file systems. mkostemp
  // overwrites the X's in `temp`, which is the real name from then on.
  std::string temp = (dir / ("." + target.filename().string() + ".new-XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));  // created exclusively, under a unique name
  if (fd.get() < 0) raise_system_error("cannot write " + name, errno);
  try {
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) raise_system_error("cannot write " + name, errno);
    struct stat created {};
    if (::fstat(fd.get(), &created) != 0) raise_system_error("cannot write " + name, errno);
    // Run by another user (root, say), the new file would otherwise belong to that user, and the
    // vault's owner could no longer read it.
    if ((created.st_uid != old_file.st_uid || created.st_gid != old_file.st_gid) &&
        ::fchown(fd.get(), old_file.st_uid, old_file.st_gid) != 0) {
      raise_system_error("cannot give the new " + name + " the owner of the old one", errno);
    }
    write_all(fd.get(), text, name);
    sync_file(fd.get(), name);
    if (fd.close() != 0) raise_system_error("cannot write " + name, errno);

    const SecureBytes written = read_whole_file(temp, name);
    if (!equal_bytes(written, text)) {
      throw VaultError("cannot write " + name + ": the file on disk differs from what was written");
    }
    // The caller's check gets the bytes as read back from disk; if it throws, the old vault stays
    // in place.
    check(written);

    // Both tests are needed: the identity test misses a write into the same file, and the byte
    // test misses a swap for a file with equal content.
    const SecureBytes now = read_whole_file(target, name);
    if (!lock.still_in_place() || !equal_bytes(now, expected)) {
      throw VaultError(name + " was changed by another program meanwhile; it was left as that program wrote it");
    }
    // From here on the lock's descriptor refers to the old file, which is no longer at the path,
    // so still_in_place() answers false and another replace under the same lock is refused.
    if (::rename(temp.c_str(), target.c_str()) != 0) raise_system_error("cannot replace " + name, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  sync_directory(dir);
}

}  // namespace amberlocker
