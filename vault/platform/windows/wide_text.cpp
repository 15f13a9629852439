/*
 * Converts between UTF-8 and UTF-16 by calling the Windows conversion twice: without a buffer it
 * answers the length needed, then it fills a string of that length.
 */
#include "vault/platform/windows/wide_text.h"

#include <windows.h>

#include <limits>
#include <stdexcept>

namespace amberlocker {
namespace {

// The Windows calls take lengths as int, so a size above 2147483647 is refused instead of being
// cut by the cast.
int length_of(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw std::length_error("text too long");
  return static_cast<int>(size);
}

}  // namespace

std::wstring wide_from_utf8(std::string_view utf8) {
  // The Windows calls fail on a length of 0, so empty text is answered here.
  if (utf8.empty()) return {};
  const int in = length_of(utf8.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, wide.data(), size);
  return wide;
}

std::string utf8_from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int in = length_of(wide.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace amberlocker
