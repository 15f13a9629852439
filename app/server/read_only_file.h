#pragma once
// An open regular file that is read piece by piece at given offsets, closed with the object. The
// system's own code is in platform/<system>/read_only_file.cpp.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace amberlocker {

class ReadOnlyFile {
 public:
  // Opens `path` for reading. A symbolic link (on Windows any reparse point) as the last component
  // is not followed, and special files (pipes, devices, sockets) are never waited on. Nothing when
  // `path` does not name a readable regular file.
  static std::optional<ReadOnlyFile> open(const std::filesystem::path& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The size at the time of opening.
  std::uint64_t size() const { return size_; }

  // Reads up to `out.size()` bytes starting at `offset`: the count read, 0 at the end of the
  // file, -1 on a read error.
  std::ptrdiff_t read_at(std::uint64_t offset, std::span<char> out) const;

  // Where the open file is now, as the system reports it, in the form of resolve_path; empty when
  // the system cannot tell.
  std::filesystem::path current_path() const;

 private:
  using Handle = std::intptr_t;  // the system's: a file descriptor, a HANDLE
  ReadOnlyFile(Handle handle, std::uint64_t size) : handle_(handle), size_(size) {}

  Handle handle_ = -1;  // -1: none
  std::uint64_t size_ = 0;
};

}  // namespace amberlocker
