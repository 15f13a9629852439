#include "vault/vault_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "vault/file_descriptor.h"
#include "vault/file_writing.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

[[noreturn]] void fail(const std::string& what, int error) { raise_system_error(what, error); }

bool link_unsupported(int error) {
  return error == EPERM || error == ENOTSUP || error == ENOSYS || error == EXDEV || error == EMLINK;
}

bool rename_noreplace_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP;  // ENOTSUP is EOPNOTSUPP here
}

// Writes `text` at `path` through an exclusive create of `path` itself.
void create_in_place(const std::filesystem::path& path, std::string_view text, const std::string& name) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST) throw VaultError(VAULT_EXISTS_MESSAGE);
    fail("cannot create " + name, errno);
  }
  try {
    write_all(fd.get(), text, name);
    sync_file(fd.get(), name);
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
  const std::string name = path.filename().string();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("cannot open " + name, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("cannot read " + name, errno);
  if (!S_ISREG(st.st_mode)) throw VaultError("cannot read " + name + ": it is not a file");
  SecureBytes content;
  content.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == content.size()) content.resize(content.size() * 2);
    const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read " + name, errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  content.resize(done);
  return content;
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
