// The vault file on Windows: read whole within a bound through CreateFileW, written beside the
// target and moved into place with MoveFileExW, which without MOVEFILE_REPLACE_EXISTING refuses an
// existing entry: the no-overwrite create.
#include "vault/vault_file.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "vault/path_text.h"
#include "vault/platform/windows/file_writing.h"
#include "vault/platform/windows/handle.h"
#include "vault/platform/windows/owner_only.h"
#include "vault/platform/windows/system_error.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

[[noreturn]] void too_large(std::string_view name, std::size_t max_bytes) {
  throw VaultError(std::string(name) + " is larger than " + std::to_string(max_bytes) + " bytes");
}

constexpr std::size_t kReadChunk = 64 * 1024;

// Reads to the end of `file` within `max_bytes`, as read_at_most does on a descriptor.
SecureBytes read_handle_at_most(HANDLE file, std::size_t max_bytes, std::string_view name) {
  SecureBytes content;
  for (;;) {
    const std::size_t done = content.size();
    content.resize(done + kReadChunk);
    DWORD got = 0;
    const BOOL ok = ::ReadFile(file, content.data() + done, static_cast<DWORD>(kReadChunk), &got, nullptr);
    const DWORD error = ::GetLastError();
    content.resize(done + (ok != 0 ? got : 0));
    if (ok == 0 && error == ERROR_BROKEN_PIPE) return content;  // a pipe's writer is gone: its end
    if (ok == 0) raise_system_error("cannot read " + std::string(name), error);
    if (got == 0) return content;
    if (content.size() > max_bytes) too_large(name, max_bytes);
  }
}

}  // namespace

bool path_exists(const std::filesystem::path& path) noexcept {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

SecureBytes read_whole_file(const std::filesystem::path& path) {
  return read_whole_file(path, path_text(path.has_filename() ? path.filename() : path));
}

SecureBytes read_whole_file(const std::filesystem::path& path, const std::string& name) {
  // The entry is looked at before it is opened, as on POSIX systems: a folder is refused by its
  // attributes, a file larger than the cap by its size. A link (a reparse point) shows its own
  // attributes here; the file it leads to is checked once opened.
  WIN32_FILE_ATTRIBUTE_DATA entry{};
  if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &entry) == 0) {
    raise_system_error("cannot open " + name, ::GetLastError());
  }
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw VaultError(name + " is not a regular file");
    const std::uint64_t size = (std::uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
    if (size > VAULT_FILE_MAX_BYTES) too_large(name, VAULT_FILE_MAX_BYTES);
  }
  // Shared for reading, writing and deleting: a reader never stands in the way of a replacement
  // (which Windows refuses while a handle without FILE_SHARE_DELETE is open).
  const UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw VaultError(name + " is not a regular file");  // a link to a folder: a folder does not open as a file
    }
    raise_system_error("cannot open " + name, error);
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw VaultError(name + " is not a regular file");
  FILE_STANDARD_INFO info{};
  if (::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info) == 0) {
    raise_system_error("cannot read " + name, ::GetLastError());
  }
  if (info.Directory) throw VaultError(name + " is not a regular file");
  if (static_cast<std::uint64_t>(info.EndOfFile.QuadPart) > VAULT_FILE_MAX_BYTES) {
    too_large(name, VAULT_FILE_MAX_BYTES);
  }
  return read_handle_at_most(file.get(), VAULT_FILE_MAX_BYTES, name);
}

// A descriptor of the C library (_open, _pipe): read through the Windows handle beneath it.
SecureBytes read_at_most(int fd, std::size_t max_bytes, std::string_view name) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
  if (handle == INVALID_HANDLE_VALUE) {
    throw VaultError("cannot read " + std::string(name) + ": " + std::strerror(EBADF));
  }
  return read_handle_at_most(handle, max_bytes, name);
}

void create_new_file(const std::filesystem::path& path, std::string_view text) {
  const std::string name = path_text(path.filename());
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

  OwnerOnlySecurity security({current_user()});
  TemporaryFile temp = create_temporary_file(dir, "." + name, security, name);
  try {
    write_all(temp.handle.get(), text, name);
    sync_file(temp.handle.get(), name);
    verify_written(temp.handle.get(), text, name);
    if (!temp.handle.close()) raise_system_error("cannot write " + name, ::GetLastError());
    const DWORD error = move_file(temp.path, path, false);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) throw VaultError(VAULT_EXISTS_MESSAGE);
    if (error != 0) raise_system_error("cannot create " + name, error);
  } catch (...) {
    temp.handle = UniqueHandle();
    ::DeleteFileW(temp.path.c_str());
    throw;
  }
}

}  // namespace amberlocker
