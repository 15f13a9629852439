// Served files on POSIX systems: open with O_NOFOLLOW and O_NONBLOCK (a FIFO is never waited on),
// fstat, pread; where the open file is, from /proc/self/fd (Linux).
#include "app/server/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace amberlocker {

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a symbolic link only as the last component; links among the directories
  // before it are still followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // The checks are made on the descriptor, not the path, so what is checked is the very file that
  // will be read. No ReadOnlyFile owns the descriptor yet, hence the explicit close.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  return ReadOnlyFile(fd, static_cast<std::uint64_t>(info.st_size));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  // Without this test, a self-move would close the file and then leave the object with -1.
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::ptrdiff_t ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> out) const {
  for (;;) {
    // pread takes its own offset and moves no shared file position. It may return fewer bytes than
    // asked, and 0 at the end of the file.
    const ssize_t n = ::pread(static_cast<int>(handle_), out.data(), out.size(), static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

std::filesystem::path ReadOnlyFile::current_path() const {
#ifdef __linux__
  std::error_code ec;
  std::filesystem::path where =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(static_cast<int>(handle_)), ec);
  if (!ec) return where;
#endif
  return {};
}

}  // namespace amberlocker
