// The prompt on Windows: the console's input (CONIN$) with echo off, read as wide text and handed on
// as UTF-8. The console's mode is the console's, not the process's: it is put back on every way out,
// also when Ctrl+C, Ctrl+Break or the console's closing ends the process during the prompt (a
// console control handler, which Windows runs on a thread of its own, puts it back first).
#include "app/vault_tool/terminal_prompt.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "vault/platform/windows/handle.h"
#include "vault/standard_stream.h"

namespace amberlocker::vault_tool {
namespace {

// The console input and its mode before the prompt, for the control handler.
std::atomic<HANDLE> prompt_console{nullptr};
std::atomic<DWORD> saved_mode{0};

BOOL WINAPI put_mode_back(DWORD /*event*/) {
  const HANDLE console = prompt_console.load();
  if (console != nullptr) ::SetConsoleMode(console, saved_mode.load());
  return FALSE;  // the next handler, in the end the system's own, ends the process as before
}

// Echo off (and line input on) while it lives; the mode found is put back when it goes.
class EchoOff {
 public:
  explicit EchoOff(HANDLE console) noexcept : console_(console) {
    if (::GetConsoleMode(console_, &saved_) == 0) return;
    saved_mode = saved_;
    prompt_console = console_;
    handler_ = ::SetConsoleCtrlHandler(put_mode_back, TRUE) != 0;
    const DWORD quiet = (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    changed_ = ::SetConsoleMode(console_, quiet) != 0;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (changed_) ::SetConsoleMode(console_, saved_);
    if (handler_) ::SetConsoleCtrlHandler(put_mode_back, FALSE);
    prompt_console = nullptr;
  }

 private:
  HANDLE console_;
  DWORD saved_ = 0;
  bool changed_ = false;
  bool handler_ = false;
};

// Appends the UTF-8 form of the UTF-16 code unit `unit` (with `high`, a pending high surrogate) to
// `line`, within `limit`; a lone surrogate becomes U+FFFD. Answers false when the line grew past the
// limit (nothing more is kept).
bool append_utf8(wchar_t unit, wchar_t& high, std::size_t limit, SecureBytes& line) {
  std::uint32_t code = unit;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (high != 0) code = 0xFFFD;  // two high surrogates: the first stood alone
    high = unit;
    if (code != 0xFFFD) return true;
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    code = high != 0 ? 0x10000 + ((std::uint32_t{high} - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD;
    high = 0;
  } else if (high != 0) {
    high = 0;
    if (!append_utf8(0xFFFD, high, limit, line)) return false;
  }
  std::uint8_t bytes[4];
  std::size_t count = 0;
  if (code < 0x80) {
    bytes[count++] = static_cast<std::uint8_t>(code);
  } else if (code < 0x800) {
    bytes[count++] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
    bytes[count++] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes[count++] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
    bytes[count++] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
    bytes[count++] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  } else {
    bytes[count++] = static_cast<std::uint8_t>(0xF0 | (code >> 18));
    bytes[count++] = static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F));
    bytes[count++] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
    bytes[count++] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  }
  const bool fits = line.size() + count <= limit;
  if (fits) line.insert(line.end(), bytes, bytes + count);
  cleanse(bytes, sizeof bytes);
  return fits;
}

class Console : public PromptTerminal {
 public:
  explicit Console(UniqueHandle input) noexcept : input_(std::move(input)) {}

  PromptResult read_line_without_echo(const char* prompt, std::size_t limit, SecureBytes& line) override {
    cleanse(line.data(), line.size());
    line.clear();
    PromptResult result = PromptResult::line;
    {
      const EchoOff echo_off(input_.get());
      (void)write_standard_stream(StandardStream::error, prompt);
      bool too_long = false;
      bool any = false;
      wchar_t high = 0;
      for (;;) {
        wchar_t unit = 0;
        DWORD got = 0;
        if (::ReadConsoleW(input_.get(), &unit, 1, &got, nullptr) == 0) {
          result = PromptResult::failed;
          break;
        }
        if (got == 0) {  // Ctrl+Z at the start of a line, or the console went away
          if (!any) result = PromptResult::end_of_input;
          break;
        }
        any = true;
        if (unit == L'\n') break;
        if (unit == L'\r') continue;  // the console ends a line with "\r\n"
        if (!too_long && !append_utf8(unit, high, limit, line)) too_long = true;
        unit = 0;
      }
      if (high != 0 && !too_long && !append_utf8(0xFFFD, high, limit, line)) too_long = true;
      if (too_long && result == PromptResult::line) result = PromptResult::too_long;
    }
    // The line end typed at the end was not shown.
    (void)write_standard_stream(StandardStream::error, "\n");
    if (result != PromptResult::line) {
      cleanse(line.data(), line.size());
      line.clear();
    }
    return result;
  }

 private:
  UniqueHandle input_;
};

}  // namespace

std::unique_ptr<PromptTerminal> open_prompt_terminal() {
  // CONIN$: the console's input whatever standard input is.
  UniqueHandle input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
  DWORD mode = 0;
  if (!input.valid() || ::GetConsoleMode(input.get(), &mode) == 0) return nullptr;
  return std::make_unique<Console>(std::move(input));
}

}  // namespace amberlocker::vault_tool
