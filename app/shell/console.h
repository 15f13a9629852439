#pragma once
// The console: message lines on standard output, failure reports on standard error.
#include <string_view>

namespace amberlocker {

// Writes `text` and a line feed to standard output in one write, at once (no buffering, so a pipe
// sees each line as it happens). Raises std::runtime_error when `text` is not valid UTF-8 or the
// line cannot be written.
void print_line(std::string_view text);

// Writes "[ERROR] " + `failure` as one line: line breaks in the failure's text become spaces.
// Raises as print_line does.
void print_error(std::string_view failure);

// Writes "amberlocker: " + `text` and a line feed to standard error; never raises.
void report_error(std::string_view text) noexcept;

}  // namespace amberlocker
