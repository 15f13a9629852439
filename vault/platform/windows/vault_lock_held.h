#pragma once
// What VaultLock holds on Windows: the locked lock file beside the vault, and the identity of the
// vault file that was found at the path once the lock was taken (the volume and the file's index,
// which a replacement changes).
#include <cstdint>

#include "vault/platform/windows/handle.h"
#include "vault/platform/windows/owner_only.h"
#include "vault/vault_lock.h"

namespace amberlocker {

struct FileIdentity {
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct VaultLock::Held {
  UniqueHandle lock_file;  // the lock ends when it is closed
  FileIdentity vault;
  Sid vault_owner;  // empty when it could not be read
};

}  // namespace amberlocker
