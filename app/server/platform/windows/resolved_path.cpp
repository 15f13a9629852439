// Where a served path leads on Windows: the path is opened with every reparse point followed
// (FILE_FLAG_BACKUP_SEMANTICS opens folders too, for their attributes only), and its real place is
// where Windows says the open handle is. Names that Windows would read as something else than the
// entry of that name are refused before any of that.
#include "app/server/resolved_path.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/server/platform/windows/final_path.h"
#include "vault/ascii.h"
#include "vault/platform/windows/handle.h"

namespace amberlocker {
namespace fs = std::filesystem;

RealPath resolve_path(const fs::path& path, std::error_code& error) {
  error.clear();
  const UniqueHandle opened(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened.valid()) {
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
    return {};
  }
  fs::path real = final_path_of(opened.get());
  BY_HANDLE_FILE_INFORMATION info{};
  if (real.empty() || ::GetFileInformationByHandle(opened.get(), &info) == 0) {
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
    if (!error) error = std::make_error_code(std::errc::io_error);
    return {};
  }
  EntryKind kind = EntryKind::none;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = EntryKind::directory;
  } else if (::GetFileType(opened.get()) == FILE_TYPE_DISK) {
    kind = EntryKind::file;
  }
  return {kind, std::move(real)};
}

bool may_lead_elsewhere(const fs::directory_entry& entry, std::error_code& error) {
  error.clear();
  const DWORD attributes = ::GetFileAttributesW(entry.path().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
    return false;
  }
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool names_itself(std::string_view name) {
  // Characters that Windows does not allow in a name, or reads as a stream (':') or a pattern.
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  // Windows drops trailing dots and spaces: "a.txt." would open "a.txt".
  if (name.back() == '.' || name.back() == ' ') return false;
  // Device names, with any extension ("NUL", "con.txt", "COM1"): a device, wherever the folder is.
  std::string base = ascii_lower(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  constexpr std::array<std::string_view, 6> kDevices{"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end()) return false;
  if (base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '0' && base[3] <= '9') {
    return false;
  }
  // COM and LPT with a superscript digit (¹ ² ³) count as devices too.
  if ((base.starts_with("com") || base.starts_with("lpt")) &&
      (base.substr(3) == "\xc2\xb9" || base.substr(3) == "\xc2\xb2" || base.substr(3) == "\xc2\xb3")) {
    return false;
  }
  return true;
}

}  // namespace amberlocker
