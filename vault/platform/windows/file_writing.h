#pragma once
// The steps that put a vault file's text on disk on Windows, shared by creating a vault file and
// replacing one: a new file beside the target, every byte written, flushed to the disk, read back
// and compared, then moved into place. Each step raises VaultError, with `name` (the file's name as
// the user knows it) in its message, when it fails.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "vault/platform/windows/handle.h"
#include "vault/platform/windows/owner_only.h"

namespace amberlocker {

struct TemporaryFile {
  UniqueHandle handle;  // opened for reading and writing, shared with no one
  std::filesystem::path path;
};

// A new file ".<base>.new-XXXXXX" in `dir` (six random letters and digits, as mkstemp makes them),
// created exclusively (CREATE_NEW: no entry of that name, not even a link, is opened) with the
// access list of `security`.
TemporaryFile create_temporary_file(const std::filesystem::path& dir, const std::string& base,
                                    OwnerOnlySecurity& security, const std::string& name);

// Writes all of `text` at the handle's position, going on after short writes.
void write_all(HANDLE file, std::string_view text, const std::string& name);

// FlushFileBuffers: the file's data is on disk when this returns.
void sync_file(HANDLE file, const std::string& name);

// Reads the whole file back through the handle and compares it with `text`.
void verify_written(HANDLE file, std::string_view text, const std::string& name);

// Moves `from` to `to` with MOVEFILE_WRITE_THROUGH (the move is on disk when this returns), over an
// existing file when `replace` is true. A file that another program holds open cannot be replaced
// on Windows (a reader, a virus scanner): the move is tried again for a while before it fails.
// Answers 0 or the error of the last try.
unsigned long move_file(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) noexcept;

}  // namespace amberlocker
