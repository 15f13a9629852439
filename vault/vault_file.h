#pragma once
// The vault file on disk: read whole within a bound, and written once, atomically, never over an
// existing entry.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "vault/secure_memory.h"

namespace amberlocker {

// The text of the error raised when a vault file is already there.
inline constexpr const char* VAULT_EXISTS_MESSAGE = "a wallet already exists in vault.dat";

// True when `path` names an existing entry (a directory counts); false otherwise, also when the
// path's state cannot be queried.
bool path_exists(const std::filesystem::path& path) noexcept;

// The largest vault file that is read: 1 MiB. A vault that this program writes is one line of
// Base64 text of a few hundred bytes (416 for a new wallet), so this leaves room for records
// thousands of times larger, while whatever stands at the vault's path (a huge or sparse file, one
// that keeps growing while it is read) costs at most about twice this much memory and the time
// to read this much.
inline constexpr std::size_t VAULT_FILE_MAX_BYTES = 1024 * 1024;

// The whole content of the vault file at `path`: the one reader through which every vault is
// read. Symbolic links are followed. It guarantees:
// - only a regular file is read. A FIFO, socket, directory or device is refused and never waited
//   on: the type is checked before opening (so no device is opened and no FIFO writer woken), the
//   open itself cannot wait (O_NONBLOCK, in case the entry changed in between), and the opened
//   file is checked again;
// - at most VAULT_FILE_MAX_BYTES are taken in: a larger file is refused by its size before
//   reading, and reading stops with the same refusal as soon as more than that has been read
//   (a file can grow while it is read, and some files show a size of 0 whatever they hold);
// - every failure raises VaultError, whose text names the file by the last part of `path` and
//   never holds any of its content:
//     "vault.dat is not a regular file"
//     "vault.dat is larger than 1048576 bytes"
//     "cannot open vault.dat: " + the system's error text (No such file or directory, ...)
//     "cannot read vault.dat: " + the system's error text
SecureBytes read_whole_file(const std::filesystem::path& path);

// read_whole_file, naming the file `name` in its errors: for the command line, which names a
// vault by the path the user gave, and for files read in a vault's place (a replacement read back).
SecureBytes read_whole_file(const std::filesystem::path& path, const std::string& name);

// The reading step of read_whole_file on a descriptor that is already open: reads to its end and
// raises VaultError "<name> is larger than <max_bytes> bytes" as soon as more than max_bytes
// have been read, or "cannot read <name>: ..." when reading fails. It relies on no size known
// beforehand, which is what bounds a file that grows after its size was checked; it is declared
// here so that tests can show that bound on its own, with small caps.
SecureBytes read_at_most(int fd, std::size_t max_bytes, std::string_view name);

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
