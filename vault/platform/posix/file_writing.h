#pragma once
// The steps that put a vault file's text on disk, shared by creating a vault file and replacing one:
// every byte written, synced, read back and compared. Each step raises VaultError, with `name` (the
// file's name as the user knows it) in its message, when it fails.
#include <filesystem>
#include <string>
#include <string_view>

namespace amberlocker {

// Raises VaultError "<what>: <the text of errno value `error`>".
[[noreturn]] void raise_system_error(const std::string& what, int error);

// Writes all of `text` at the descriptor's position, going on after short writes and EINTR.
void write_all(int fd, std::string_view text, const std::string& name);

// fsync: the file's data is on disk when this returns.
void sync_file(int fd, const std::string& name);

// Reads the whole file back through the descriptor and compares it with `text`.
void verify_written(int fd, std::string_view text, const std::string& name);

// fsync of the folder, so that a new or renamed entry in it is on disk. Best effort: a folder
// that cannot be opened for reading cannot be synced, and the entry is in place all the same.
void sync_directory(const std::filesystem::path& dir) noexcept;

}  // namespace amberlocker
