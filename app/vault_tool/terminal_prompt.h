#pragma once
// Asking for a line on the terminal without showing what is typed.
//
// The prompt goes to standard error; the line is read from the terminal with echo turned off
// (line editing stays on, so the line can be edited). The terminal's settings are put back on
// every way out: the line read, end of input, a read error, an exception, and what ends or stops a
// program at a prompt. On POSIX systems the terminal is /dev/tty and those are the signals SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGPIPE, SIGTSTP, SIGTTIN and SIGTTOU: such a signal is caught
// while the prompt waits; once the settings are back it is raised again with the program's own
// disposition, so the process ends or stops just as it would have. A prompt that was stopped asks
// again when it continues. Only SIGKILL, which no program can catch, leaves echo off. On Windows the
// terminal is the console's input (CONIN$), read as wide text and handed on as UTF-8, and those are
// Ctrl+C, Ctrl+Break and the console's closing, after which the process ends as it would have.
#include <cstddef>
#include <memory>

#include "vault/secure_memory.h"

namespace amberlocker::vault_tool {

enum class PromptResult {
  line,          // `line` holds what was typed
  end_of_input,  // end of input before anything was typed
  too_long,      // more than `limit` bytes were typed
  failed,        // the terminal cannot be read
  interrupted,   // only inside: a caught signal ended the wait (never answered)
};

// The process's terminal, opened for prompts.
class PromptTerminal {
 public:
  PromptTerminal() = default;
  PromptTerminal(const PromptTerminal&) = delete;
  PromptTerminal& operator=(const PromptTerminal&) = delete;
  virtual ~PromptTerminal() = default;

  // Reads one line, without its line end, into `line` (wiped and emptied first). At most `limit`
  // bytes are kept; a longer line is read to its end and answered too_long, with `line` empty.
  virtual PromptResult read_line_without_echo(const char* prompt, std::size_t limit, SecureBytes& line) = 0;
};

// The terminal; null when the process has none.
std::unique_ptr<PromptTerminal> open_prompt_terminal();

}  // namespace amberlocker::vault_tool
