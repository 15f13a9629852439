// Replacing the vault on Windows: the new file beside it, then MoveFileExW over it.
#include "vault/vault_replace.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "vault/path_text.h"
#include "vault/platform/windows/file_writing.h"
#include "vault/platform/windows/owner_only.h"
#include "vault/platform/windows/system_error.h"
#include "vault/platform/windows/vault_lock_held.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"

namespace amberlocker {
namespace {

bool equal_bytes(std::span<const std::uint8_t> a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many bytes from `b` as
  // `a` holds, with no bound of its own.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), reinterpret_cast<const std::uint8_t*>(b.data()));
}

bool equal_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

// The target is only read until the final move, so a failure in an earlier step leaves the old
// vault in place.
void replace_file(const VaultLock& lock, std::span<const std::uint8_t> expected, std::string_view text,
                  const WrittenCheck& check) {
  const std::filesystem::path& target = lock.target();
  const std::string& name = lock.name();
  const std::filesystem::path dir = target.parent_path();

  // Owner only: the user who runs this, and the old file's owner when that is another account.
  OwnerOnlySecurity security({current_user(), lock.held().vault_owner});
  const std::string file_name = path_text(target.filename());
  TemporaryFile temp = create_temporary_file(dir, "." + file_name, security, name);
  try {
    write_all(temp.handle.get(), text, name);
    sync_file(temp.handle.get(), name);
    if (!temp.handle.close()) raise_system_error("cannot write " + name, ::GetLastError());

    // Reading back through read_whole_file also applies its size cap: a text above
    // VAULT_FILE_MAX_BYTES fails here, before the old vault is replaced.
    const SecureBytes written = read_whole_file(temp.path, name);
    if (!equal_bytes(written, text)) {
      throw VaultError("cannot write " + name + ": the file on disk differs from what was written");
    }
    check(written);

    const SecureBytes now = read_whole_file(target, name);
    // Both tests are needed: the identity shows another file put in place with the same bytes, the
    // bytes show a write into the same file.
    if (!lock.still_in_place() || !equal_bytes(now, expected)) {
      throw VaultError(name + " was changed by another program meanwhile; it was left as that program wrote it");
    }
    if (const DWORD error = move_file(temp.path, target, true)) raise_system_error("cannot replace " + name, error);
  } catch (...) {
    // A failure before the close above leaves the handle open, and Windows may refuse to delete a
    // file that is still open.
    temp.handle = UniqueHandle();
    ::DeleteFileW(temp.path.c_str());
    throw;
  }
}

}  // namespace amberlocker
