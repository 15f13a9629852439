// The vault's lock on Windows: LockFileEx on ".<name>.lock" beside the vault (see vault_lock.h).
#include "vault/vault_lock.h"

#include <windows.h>

#include <string>
#include <system_error>

#include "vault/path_text.h"
#include "vault/platform/windows/system_error.h"
#include "vault/platform/windows/vault_lock_held.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;

// A vault whose link is pointed elsewhere each time the lock has been taken is given up on after
// this many tries.
constexpr int kAttempts = 100;

fs::path lock_file_of(const fs::path& target) {
  fs::path name(u8".");
  name += target.filename();
  name += u8".lock";
  return target.parent_path() / name;
}

// Opens the entry at `target` for looking at it, without reading its content. No link is followed
// any more (FILE_FLAG_OPEN_REPARSE_POINT, as O_NOFOLLOW on POSIX systems), the target being resolved
// already: a reparse point found there is refused.
UniqueHandle open_to_look(const fs::path& target) {
  return UniqueHandle(::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool is_reparse_point(HANDLE file) noexcept {
  FILE_BASIC_INFO info{};
  return ::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) == 0 ||
         (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool identity_of(HANDLE file, FileIdentity& identity) noexcept {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info) == 0) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

VaultLock::VaultLock(const fs::path& path) : held_(std::make_unique<Held>()), name_(path_text(path)) {
  const std::string& name = name_;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    if (error) throw VaultError("cannot open " + name + ": " + error.message());
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) raise_system_error("cannot open " + name, ::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw VaultError(name + " is not a regular file");

    OwnerOnlySecurity security({current_user()});
    UniqueHandle lock_file(::CreateFileW(lock_file_of(target).c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security.attributes(),
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!lock_file.valid()) raise_system_error("cannot lock " + name, ::GetLastError());
    OVERLAPPED whole{};
    if (::LockFileEx(lock_file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
      raise_system_error("cannot lock " + name, ::GetLastError());
    }
    // The link may have been pointed elsewhere while this process waited: then the lock of the
    // file it names now is taken instead.
    if (fs::canonical(path, error) != target || error) continue;

    const UniqueHandle vault = open_to_look(target);
    if (!vault.valid()) raise_system_error("cannot open " + name, ::GetLastError());
    FILE_STANDARD_INFO info{};
    if (::GetFileType(vault.get()) != FILE_TYPE_DISK || is_reparse_point(vault.get()) ||
        ::GetFileInformationByHandleEx(vault.get(), FileStandardInfo, &info, sizeof info) == 0 || info.Directory) {
      throw VaultError(name + " is not a regular file");
    }
    if (!identity_of(vault.get(), held_->vault)) raise_system_error("cannot read " + name, ::GetLastError());
    held_->vault_owner = owner_of(vault.get());
    held_->lock_file = std::move(lock_file);
    target_ = std::move(target);
    return;
  }
  throw VaultError("cannot lock " + name + ": it keeps being replaced");
}

VaultLock::VaultLock(VaultLock&& other) noexcept = default;
VaultLock& VaultLock::operator=(VaultLock&& other) noexcept = default;
VaultLock::~VaultLock() = default;

bool VaultLock::still_in_place() const noexcept {
  const UniqueHandle at_path = open_to_look(target_);
  FileIdentity identity;
  return at_path.valid() && identity_of(at_path.get(), identity) && identity == held_->vault;
}

}  // namespace amberlocker
