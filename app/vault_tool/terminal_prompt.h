#pragma once
// Asking for a line on the terminal without showing what is typed.
//
// The prompt goes to standard error; the line is read from the terminal `tty` with echo turned off
// (canonical input stays on, so the line can be edited). The terminal's settings are put back on
// every way out: the line read, end of input, a read error, an exception, and the signals that end
// or stop a program at a prompt (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGPIPE, SIGTSTP,
// SIGTTIN, SIGTTOU). Such a signal is caught while the prompt waits; once the settings are back it
// is raised again with the program's own disposition, so the process ends or stops just as it
// would have. A prompt that was stopped asks again when it continues. Only SIGKILL, which no
// program can catch, leaves echo off.
#include <cstddef>

#include "vault/secure_memory.h"

namespace amberlocker::vault_tool {

enum class PromptResult {
  line,          // `line` holds what was typed
  end_of_input,  // end of input before anything was typed
  too_long,      // more than `limit` bytes were typed
  failed,        // the terminal cannot be read
  interrupted,   // only inside: a caught signal ended the wait (never answered)
};

// Reads one line, without its line feed, into `line` (wiped and emptied first). At most `limit`
// bytes are kept; a longer line is read to its end and answered too_long, with `line` empty.
PromptResult read_line_without_echo(int tty, const char* prompt, std::size_t limit, SecureBytes& line);

}  // namespace amberlocker::vault_tool
