#pragma once
// What VaultLock holds on POSIX systems: a descriptor of the locked vault file, opened for reading;
// the lock (flock) ends when it is closed.
#include "vault/platform/posix/file_descriptor.h"
#include "vault/vault_lock.h"

namespace amberlocker {

struct VaultLock::Held {
  FileDescriptor fd;
};

}  // namespace amberlocker
