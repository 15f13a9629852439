#include "vault/vault_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vault/platform/posix/file_descriptor.h"
#include "vault/platform/posix/file_writing.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

[[noreturn]] void fail(const std::string& what, int error) { raise_system_error(what, error); }

[[noreturn]] void too_large(std::string_view name, std::size_t max_bytes) {
  throw VaultError(std::string(name) + " is larger than " + std::to_string(max_bytes) + " bytes");
}

void check_readable_entry(const struct stat& st, const std::string& name) {
  if (!S_ISREG(st.st_mode)) throw VaultError(name + " is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > VAULT_FILE_MAX_BYTES) too_large(name, VAULT_FILE_MAX_BYTES);
}

// What one read asks for: a multiple of 8 bytes, as some files of the kernel require of reads.
constexpr std::size_t kReadChunk = 64 * 1024;

bool link_unsupported(int error) {
  return error == EPERM || error == ENOTSUP || error == ENOSYS || error == EXDEV || error == EMLINK;
}

bool rename_noreplace_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP;  // ENOTSUP is EOPNOTSUPP here
}

// Writes `text` at `path` through an exclusive create of `path` itself, synced and read back.
void create_in_place(const std::filesystem::path& path, std::string_view text, const std::string& name) {
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST) throw VaultError(VAULT_EXISTS_MESSAGE);
    fail("cannot create " + name, errno);
  }
  try {
    write_all(fd.get(), text, name);
    sync_file(fd.get(), name);
    verify_written(fd.get(), text, name);
    if (fd.close() != 0) fail("cannot write " + name, errno);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
}

}  // namespace

bool path_exists(const std::filesystem::path& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

SecureBytes read_whole_file(const std::filesystem::path& path) {
  return read_whole_file(path, path.has_filename() ? path.filename().string() : path.string());
}

SecureBytes read_whole_file(const std::filesystem::path& path, const std::string& name) {
  // The entry is looked at before it is opened: opening a device can have effects of its own (a
  // watchdog starts, a tape rewinds), and opening a FIFO wakes a writer that waits for a reader.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail("cannot open " + name, errno);
  check_readable_entry(st, name);
  // Should the entry change in between, the open still does not wait (O_NONBLOCK: a FIFO waits
  // for a writer, a terminal for a carrier) and takes no controlling terminal; what was opened is
  // checked again, and that is what counts.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) fail("cannot open " + name, errno);
  if (::fstat(fd.get(), &st) != 0) fail("cannot read " + name, errno);
  check_readable_entry(st, name);
  // O_NONBLOCK was for the open only; a regular file is then read as usual.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail("cannot read " + name, errno);
  return read_at_most(fd.get(), VAULT_FILE_MAX_BYTES, name);
}

SecureBytes read_at_most(int fd, std::size_t max_bytes, std::string_view name) {
  SecureBytes content;
  for (;;) {
    const std::size_t done = content.size();
    content.resize(done + kReadChunk);
    const ssize_t n = ::read(fd, content.data() + done, kReadChunk);
    const int error = errno;
    content.resize(done + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) fail("cannot read " + std::string(name), error);
    if (n == 0) return content;
    if (content.size() > max_bytes) too_large(name, max_bytes);
  }
}

void create_new_file(const std::filesystem::path& path, std::string_view text) {
  const std::string name = path.filename().string();
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

  std::string temp = (dir / ("." + name + ".new-XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600, created exclusively
  if (fd.get() < 0) fail("cannot create " + name, errno);

  bool temp_exists = true;
  try {
    write_all(fd.get(), text, name);
    sync_file(fd.get(), name);
    verify_written(fd.get(), text, name);
    if (fd.close() != 0) fail("cannot write " + name, errno);

    if (::link(temp.c_str(), path.c_str()) != 0) {
      const int link_error = errno;
      if (link_error == EEXIST) throw VaultError(VAULT_EXISTS_MESSAGE);
      if (!link_unsupported(link_error)) fail("cannot create " + name, link_error);
      if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        temp_exists = false;
      } else {
        const int rename_error = errno;
        if (rename_error == EEXIST) throw VaultError(VAULT_EXISTS_MESSAGE);
        if (!rename_noreplace_unsupported(rename_error)) fail("cannot create " + name, rename_error);
        ::unlink(temp.c_str());
        temp_exists = false;
        create_in_place(path, text, name);
      }
    }
  } catch (...) {
    if (temp_exists) ::unlink(temp.c_str());
    throw;
  }
  if (temp_exists) ::unlink(temp.c_str());
  sync_directory(dir);
}

}  // namespace amberlocker
