#include "app/shell/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vault/control_escape.h"

namespace amberlocker {
namespace {

bool write_all(int fd, const std::string& line) noexcept {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void print_line(std::string_view text) {
  std::string line = escape_control_characters(text);
  line.push_back('\n');
  if (!write_all(STDOUT_FILENO, line)) {
    throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
}

void print_error(std::string_view failure) {
  std::string line = "[ERROR] ";
  line.append(failure);
  print_line(line);
}

void report_error(std::string_view text) noexcept {
  try {
    std::string line = "amberlocker: " + escape_control_characters(text);
    line.push_back('\n');
    write_all(STDERR_FILENO, line);
  } catch (...) {
    // Out of memory while reporting: nothing more can be said.
  }
}

}  // namespace amberlocker
