#pragma once
// What amberlocker-vault prints: results on standard output, everything else (prompts, errors,
// notes) on standard error with the program's name in front. No secret is ever passed here.
#include <string>
#include <string_view>

namespace amberlocker::vault_tool {

// Writes all of `text` to standard output. Answers 0, or the errno value of the failed write.
int write_stdout(std::string_view text) noexcept;

// `text` on standard error as it is.
void write_stderr(std::string_view text) noexcept;

// "amberlocker-vault: <message>" and a line feed on standard error, the message's control
// characters escaped (escape_control_characters): it may quote a path.
void print_note(const std::string& message) noexcept;

}  // namespace amberlocker::vault_tool
