// Served files on Windows: CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT, so that a reparse point
// (a symbolic link, a junction) as the last component is opened itself and then refused rather
// than followed; only a disk file that is no folder is kept. Reads at an offset with ReadFile;
// where the open file is, from GetFinalPathNameByHandleW.
#include "app/server/read_only_file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "app/server/platform/windows/final_path.h"

namespace amberlocker {
namespace {

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}  // NOLINT(performance-no-int-to-ptr)

void close_handle(std::intptr_t handle) {
  if (handle != -1) ::CloseHandle(handle_of(handle));
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto kept = reinterpret_cast<std::intptr_t>(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || ::GetFileInformationByHandle(file, &info) == 0 ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    close_handle(kept);
    return std::nullopt;
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return ReadOnlyFile(kept, size);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close_handle(handle_);
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close_handle(handle_); }

std::ptrdiff_t ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> out) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1U << 30));
  if (::ReadFile(handle_of(handle_), out.data(), wanted, &read, &at) == 0) {
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(read);
}

std::filesystem::path ReadOnlyFile::current_path() const { return final_path_of(handle_of(handle_)); }

}  // namespace amberlocker
