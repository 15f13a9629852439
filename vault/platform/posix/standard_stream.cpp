/*
 * Reads and writes the standard streams with unbuffered system calls, retried after EINTR. Writing
 * goes on until all the text is out and answers 0 or an errno value; reading returns after one
 * successful read, which may be short.
 */
#include "vault/standard_stream.h"

#include <unistd.h>

#include <cerrno>

namespace amberlocker {

int write_standard_stream(StandardStream stream, std::string_view text) noexcept {
  const int fd = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A zero count leaves errno unset, so EIO is answered instead of looping.
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::ptrdiff_t read_standard_input(std::span<std::uint8_t> buffer) noexcept {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : n;
  }
}

}  // namespace amberlocker
