// The standard streams on Windows: bytes through WriteFile and ReadFile, never through the C
// library's text mode (which would write "\r\n" for every "\n"); a console is written as wide text,
// so that UTF-8 shows as such whatever the console's code page.
#include "vault/standard_stream.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "vault/platform/windows/system_error.h"
#include "vault/platform/windows/wide_text.h"

namespace amberlocker {
namespace {

constexpr DWORD kChunk = 1 << 20;

bool is_console(HANDLE handle) noexcept {
  DWORD mode = 0;
  return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

int write_console(HANDLE console, std::string_view text) noexcept {
  try {
    const std::wstring wide = wide_from_utf8(text);
    std::wstring_view left(wide);
    while (!left.empty()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left.size(), kChunk));
      if (::WriteConsoleW(console, left.data(), chunk, &written, nullptr) == 0) return errno_of(::GetLastError());
      if (written == 0) return EIO;
      left.remove_prefix(written);
    }
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

}  // namespace

int write_standard_stream(StandardStream stream, std::string_view text) noexcept {
  const HANDLE handle = ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  if (is_console(handle)) return write_console(handle, text);
  while (!text.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), kChunk));
    if (::WriteFile(handle, text.data(), chunk, &written, nullptr) == 0) return errno_of(::GetLastError());
    if (written == 0) return EIO;
    text.remove_prefix(written);
  }
  return 0;
}

std::ptrdiff_t read_standard_input(std::span<std::uint8_t> buffer) noexcept {
  const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
  DWORD got = 0;
  const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::numeric_limits<DWORD>::max()));
  if (::ReadFile(handle, buffer.data(), size, &got, nullptr) == 0) {
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // a pipe whose writer is gone has ended
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace amberlocker
