/*
 * Creates a file under an unused random name, writes text to it, flushes it, checks it against the
 * text and moves it to its final name. The steps share no state but the open handle and its file
 * position, so the caller keeps the order: write, sync, verify, then move. The handle is opened
 * without sharing, so it has to be closed before the move. Failures are thrown, except in the
 * move, which returns the Windows error code.
 */
#include "vault/platform/windows/file_writing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "vault/platform/windows/system_error.h"
#include "vault/random.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

// How long a move over a file that another program holds open is tried again: 50 tries 20 ms apart.
constexpr int kMoveAttempts = 50;
constexpr DWORD kMoveWaitMs = 20;

std::string random_suffix() {
  std::uint8_t drawn[6];
  random_bytes(drawn);
  std::string suffix;
  // sizeof counts the closing NUL, hence the - 1: 62 characters remain, and a drawn byte of 200
  // gives index 14, the letter O.
  for (const std::uint8_t byte : drawn) suffix.push_back(kNameCharacters[byte % (sizeof kNameCharacters - 1)]);
  return suffix;
}

}  // namespace

TemporaryFile create_temporary_file(const std::filesystem::path& dir, const std::string& base,
                                    OwnerOnlySecurity& security, const std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path path = dir / std::filesystem::path(std::u8string(base.begin(), base.end()));
    path += ".new-" + random_suffix();
    UniqueHandle handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.valid()) return {std::move(handle), std::move(path)};
    const DWORD error = ::GetLastError();
    // Only a name already taken leads to another round with a new suffix; another error, such as a
    // missing folder, would come back for each name and is raised at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) raise_system_error("cannot create " + name, error);
  }
  throw VaultError("cannot create " + name + ": no unused name for the new file");
}

void write_all(HANDLE file, std::string_view text, const std::string& name) {
  while (!text.empty()) {
    // WriteFile counts in 32 bits, so a longer text goes out in pieces: of 5368709120 bytes the
    // first call is offered 4294967295 and 1073741825 are left.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (::WriteFile(file, text.data(), chunk, &written, nullptr) == 0) {
      raise_system_error("cannot write " + name, ::GetLastError());
    }
    // A success that wrote nothing would leave the text as it is and loop for ever.
    if (written == 0) throw VaultError("cannot write " + name + ": nothing was written");
    text.remove_prefix(written);
  }
}

void sync_file(HANDLE file, const std::string& name) {
  if (::FlushFileBuffers(file) == 0) raise_system_error("cannot write " + name + " to disk", ::GetLastError());
}

void verify_written(HANDLE file, std::string_view text, const std::string& name) {
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size) == 0) raise_system_error("cannot check " + name, ::GetLastError());
  if (static_cast<std::uint64_t>(size.QuadPart) != text.size()) {
    throw VaultError("cannot write " + name + ": the file on disk has the wrong length");
  }
  // After write_all the handle stands at the end of the file, where a read would return nothing.
  LARGE_INTEGER start{};
  if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0) {
    raise_system_error("cannot read back " + name, ::GetLastError());
  }
  std::vector<char> back(text.size());
  std::size_t done = 0;
  while (done < back.size()) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(back.size() - done, std::numeric_limits<DWORD>::max()));
    DWORD got = 0;
    if (::ReadFile(file, back.data() + done, chunk, &got, nullptr) == 0) {
      raise_system_error("cannot read back " + name, ::GetLastError());
    }
    // The file ended early; done then falls short of the text's size and the check below throws.
    if (got == 0) break;
    done += got;
  }
  if (done != text.size() || std::memcmp(back.data(), text.data(), text.size()) != 0) {
    throw VaultError("cannot write " + name + ": the file on disk differs from what was written");
  }
}

unsigned long move_file(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) noexcept {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), flags) != 0) return 0;
    const DWORD error = ::GetLastError();
    // With replace, a target in use can also show up as access denied. A lasting denial looks the
    // same, so it is returned only after all the tries.
    const bool held_open = error == ERROR_SHARING_VIOLATION || (replace && error == ERROR_ACCESS_DENIED);
    // The last try returns without sleeping, so 50 tries wait 49 times, about 980 ms in all.
    if (!held_open || attempt == kMoveAttempts) return error;
    ::Sleep(kMoveWaitMs);
  }
}

}  // namespace amberlocker
