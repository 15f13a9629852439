#pragma once
// Replacing an existing vault file with new text, as one atomic step, under the vault's lock.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "vault/vault_lock.h"

namespace amberlocker {

// Called with the new file's content as the vault reader reads it back; raises to refuse it.
using WrittenCheck = std::function<void(std::span<const std::uint8_t> written)>;

// Replaces the file that `lock` holds, which was read as `expected`, with `text`:
//  1. a new temporary file is created exclusively beside the locked file (in the folder of its
//     target when the vault's path is a symbolic link, so that the link stays), with mode 0600 and
//     the old file's owner and group; `text` is written to it and synced;
//  2. it is read back with the vault reader (read_whole_file), compared with `text` and handed to
//     `check`;
//  3. the vault is read again: when it no longer holds `expected`, or the locked file no longer
//     stands at its path, nothing is replaced;
//  4. the temporary file is renamed over the vault, and the folder is synced.
// Raises VaultError when a step fails (and whatever `check` raises); every failure before the
// rename removes the temporary file and leaves the vault as it was. A crash at any moment leaves
// the vault whole, old or new, and at worst a temporary file with a unique name that nothing takes
// for the vault and that never stands in the way of a later write.
void replace_file(const VaultLock& lock, std::span<const std::uint8_t> expected, std::string_view text,
                  const WrittenCheck& check);

}  // namespace amberlocker
