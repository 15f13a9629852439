/*
 * Asks Windows for the real path of an open handle, enlarging the buffer until the answer fits,
 * then strips the long-path prefix.
 */
#include "app/server/platform/windows/final_path.h"

#include <string>
#include <string_view>

namespace amberlocker {

std::filesystem::path final_path_of(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    // On success the length leaves out the NUL, so it is always below the buffer's size.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);  // the size that it needs, with its terminating NUL
  }
  constexpr std::wstring_view kShare = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLong = L"\\\\?\\";
  // Tested first because kLong is also a prefix of kShare.
  if (path.starts_with(kShare)) return L"\\\\" + path.substr(kShare.size());
  if (path.starts_with(kLong)) return path.substr(kLong.size());
  return path;
}

}  // namespace amberlocker
