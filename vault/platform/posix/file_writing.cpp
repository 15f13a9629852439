/*
 * Puts text on disk through an open descriptor and then proves that it arrived. Writing moves the
 * file position, but the check reads from offset 0 with pread, so no seek is needed in between;
 * the descriptor must be open for reading too. Failures throw VaultError, except in the folder
 * sync, which ignores them.
 */
#include "vault/platform/posix/file_writing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vault/platform/posix/file_descriptor.h"
#include "vault/vault_error.h"

namespace amberlocker {

void raise_system_error(const std::string& what, int error) { throw VaultError(what + ": " + std::strerror(error)); }

void write_all(int fd, std::string_view text, const std::string& name) {
  std::size_t done = 0;
  while (done < text.size()) {
    // After a short write the rest follows: if 4 of 10 bytes were taken, the next call offers 6
    // from offset 4.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise_system_error("cannot write " + name, errno);
    }
    // A zero count sets no errno, and retrying could loop forever.
    if (n == 0) throw VaultError("cannot write " + name + ": nothing was written");
    done += static_cast<std::size_t>(n);
  }
}

void sync_file(int fd, const std::string& name) {
  if (::fsync(fd) != 0) raise_system_error("cannot write " + name + " to disk", errno);
}

void verify_written(int fd, std::string_view text, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) raise_system_error("cannot check " + name, errno);
  // The length is compared first because the loop below stops at text.size() and would not notice
  // extra bytes.
  if (static_cast<std::size_t>(st.st_size) != text.size()) {
    throw VaultError("cannot write " + name + ": the file on disk has the wrong length");
  }
  std::vector<char> back(text.size());
  std::size_t done = 0;
  while (done < back.size()) {
    const ssize_t n = ::pread(fd, back.data() + done, back.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) raise_system_error("cannot read back " + name, errno);
    // The file ended early, having shrunk since fstat; the test of `done` below reports it.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != text.size() || std::memcmp(back.data(), text.data(), text.size()) != 0) {
    throw VaultError("cannot write " + name + ": the file on disk differs from what was written");
  }
}

void sync_directory(const std::filesystem::path& dir) noexcept {
  const FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace amberlocker
