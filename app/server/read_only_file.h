#pragma once
// An open regular file that is read piece by piece at given offsets, closed with the object.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace amberlocker {

class ReadOnlyFile {
 public:
  // Opens `path` for reading. A symbolic link as the last component is not followed, and special
  // files (pipes, devices, sockets) are never waited on. Nothing when `path` does not name a
  // readable regular file.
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

  // Where the open file is now, as the system reports it; empty when the system cannot tell.
  std::filesystem::path current_path() const;

 private:
  ReadOnlyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace amberlocker
