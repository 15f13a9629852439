#include "app/shell/console.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "vault/control_escape.h"
#include "vault/standard_stream.h"

namespace amberlocker {

void print_line(std::string_view text) {
  std::string line = escape_control_characters(text);
  line.push_back('\n');
  // Bytes as they are on every system: UTF-8, one line feed (vault/standard_stream.h).
  if (const int error = write_standard_stream(StandardStream::output, line)) {
    throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(error));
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
    (void)write_standard_stream(StandardStream::error, line);
  } catch (...) {
    // Out of memory while reporting: nothing more can be said.
  }
}

}  // namespace amberlocker
