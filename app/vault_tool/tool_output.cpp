#include "app/vault_tool/tool_output.h"

#include "vault/control_escape.h"
#include "vault/standard_stream.h"

namespace amberlocker::vault_tool {

int write_stdout(std::string_view text) noexcept { return write_standard_stream(StandardStream::output, text); }

void write_stderr(std::string_view text) noexcept { (void)write_standard_stream(StandardStream::error, text); }

void print_note(const std::string& message) noexcept {
  try {
    (void)write_standard_stream(StandardStream::error,
                                "amberlocker-vault: " + escape_control_characters(message) + "\n");
  } catch (...) {
    // Only building the line can fail (no memory); there is nowhere else to report it.
  }
}

}  // namespace amberlocker::vault_tool
