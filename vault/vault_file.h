#pragma once
// The vault file on disk: read whole, and written once, atomically, never over an existing entry.
#include <filesystem>
#include <string_view>

#include "vault/secure_memory.h"

namespace amberlocker {

// The text of the error raised when a vault file is already there.
inline constexpr const char* VAULT_EXISTS_MESSAGE = "a wallet already exists in vault.dat";

// True when `path` names an existing entry (a directory counts); false otherwise, also when the
// path's state cannot be queried.
bool path_exists(const std::filesystem::path& path) noexcept;

// The whole content of the file. Raises VaultError when it cannot be read.
SecureBytes read_whole_file(const std::filesystem::path& path);

// Creates the file at `path` holding exactly `text`, with mode 0600, as one atomic step:
// the text goes to a new temporary file in the same directory, is synced and read back, and is
// then linked into place without replacing anything (link(2), else renameat2 with
// RENAME_NOREPLACE). The directory is synced afterwards. Where the file system offers neither, the
// file is created exclusively at `path` itself, written and synced, and removed again when that
// fails. Raises VaultError with VAULT_EXISTS_MESSAGE when something already stands at `path`, and
// VaultError for every other failure; a failure leaves neither a file at `path` nor a temporary
// file behind.
void create_new_file(const std::filesystem::path& path, std::string_view text);

}  // namespace amberlocker
