/*
 * Turns Windows error codes into message text, exceptions and errno values. Text and errno come
 * from one table, so the two agree for a code listed there. Other codes get the system's own
 * message, or the bare number when there is none, and EIO as their errno.
 */
#include "vault/platform/windows/system_error.h"

#include <windows.h>

#include <cerrno>

#include "vault/platform/windows/wide_text.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

struct KnownError {
  DWORD error;
  int errno_value;
  const char* text;  // as the POSIX systems' C library writes it
};

constexpr KnownError kKnown[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, ENOENT, "No such file or directory"},
    {ERROR_ACCESS_DENIED, EACCES, "Permission denied"},
    {ERROR_FILE_EXISTS, EEXIST, "File exists"},
    {ERROR_ALREADY_EXISTS, EEXIST, "File exists"},
    {ERROR_DISK_FULL, ENOSPC, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, ENOSPC, "No space left on device"},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM, "Cannot allocate memory"},
    {ERROR_OUTOFMEMORY, ENOMEM, "Cannot allocate memory"},
    {ERROR_BROKEN_PIPE, EPIPE, "Broken pipe"},
    {ERROR_NO_DATA, EPIPE, "Broken pipe"},
    {ERROR_WRITE_PROTECT, EROFS, "Read-only file system"},
    {ERROR_DIRECTORY, ENOTDIR, "Not a directory"},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, "File name too long"},
};

// Answers nullptr for a code outside the table, which each caller turns into its own fallback.
const KnownError* known(DWORD error) noexcept {
  for (const KnownError& k : kKnown) {
    if (k.error == error) return &k;
  }
  return nullptr;
}

}  // namespace

std::string system_error_text(unsigned long error) {
  if (const KnownError* k = known(error)) return k->text;
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the function stores the address of a new buffer in text, hence the cast
  // of &text; the buffer is released with LocalFree once copied. IGNORE_INSERTS leaves
  // placeholders such as %1 as they are, since no arguments are passed.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a full stop and a line break, which would sit badly in a longer
  // message: "The handle is invalid.\r\n" becomes "The handle is invalid".
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) return "Windows error " + std::to_string(error);
  return utf8_from_wide(message);
}

// Joins both parts, as in "cannot write notes: No space left on device", and never returns
// normally.
void raise_system_error(const std::string& what, unsigned long error) {
  throw VaultError(what + ": " + system_error_text(error));
}

int errno_of(unsigned long error) noexcept {
  const KnownError* k = known(error);
  return k != nullptr ? k->errno_value : EIO;
}

}  // namespace amberlocker
