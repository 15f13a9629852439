#pragma once
// The console: message lines on standard output, failure reports on standard error. Every line
// shows the control characters of its text escaped (escape_control_characters): its text may
// carry text from outside the program (the mining line's address, a path, a failure's text), and
// none of that can end the line early, colour it or move the terminal's cursor.
#include <string_view>

namespace amberlocker {

// Writes `text`, its control characters escaped, and a line feed to standard output in one write,
// at once (no buffering, so a pipe sees each line as it happens). Raises std::runtime_error when
// the line cannot be written.
void print_line(std::string_view text);

// Writes "[ERROR] " + `failure` as one line, as print_line does (a line break in the failure's
// text shows as \n). Raises as print_line does.
void print_error(std::string_view failure);

// Writes "amberlocker: " + `text`, its control characters escaped, and a line feed to standard
// error; never raises.
void report_error(std::string_view text) noexcept;

}  // namespace amberlocker
