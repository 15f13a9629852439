#include "app/vault_tool/tool_output.h"

#include <unistd.h>

#include <cerrno>

#include "vault/control_escape.h"

namespace amberlocker::vault_tool {
namespace {

int write_fd(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

int write_stdout(std::string_view text) noexcept { return write_fd(STDOUT_FILENO, text); }

void write_stderr(std::string_view text) noexcept { (void)write_fd(STDERR_FILENO, text); }

void print_note(const std::string& message) noexcept {
  try {
    (void)write_fd(STDERR_FILENO, "amberlocker-vault: " + escape_control_characters(message) + "\n");
  } catch (...) {
    // Only building the line can fail (no memory); there is nowhere else to report it.
  }
}

}  // namespace amberlocker::vault_tool
