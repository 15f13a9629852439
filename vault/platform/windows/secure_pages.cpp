// Secure pages on Windows: VirtualAlloc, VirtualLock (within the working set's quota), and each
// mapping kept out of the dumps that Windows Error Reporting makes of the process.
#include "vault/secure_pages.h"

#include <windows.h>

namespace amberlocker {
namespace {

// WerRegisterExcludedMemoryBlock and its counterpart (kernel32.dll from Windows 10 on), looked up
// once: on an older Windows they are missing, and the pages are then left out only of what the
// process's own hardening prevents (process_hardening.h).
using ExcludeBlock = HRESULT(WINAPI*)(const void*, DWORD);
using IncludeBlock = HRESULT(WINAPI*)(const void*);

struct ReportExclusion {
  ExcludeBlock exclude = nullptr;
  IncludeBlock include = nullptr;
};

const ReportExclusion& report_exclusion() noexcept {
  static const ReportExclusion functions = [] {
    ReportExclusion found;
    if (const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
      found.exclude = reinterpret_cast<ExcludeBlock>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
          reinterpret_cast<void*>(::GetProcAddress(kernel, "WerRegisterExcludedMemoryBlock")));
      found.include = reinterpret_cast<IncludeBlock>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
          reinterpret_cast<void*>(::GetProcAddress(kernel, "WerUnregisterExcludedMemoryBlock")));
    }
    return found;
  }();
  return functions;
}

}  // namespace

std::size_t page_size() noexcept {
  static const std::size_t size = [] {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
  }();
  return size;
}

void* map_secure_pages(std::size_t size) noexcept {
  void* pages = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) return nullptr;
  ::VirtualLock(pages, size);  // past the working set's quota the pages stay unlocked
  if (report_exclusion().exclude != nullptr) report_exclusion().exclude(pages, static_cast<DWORD>(size));
  return pages;
}

void unmap_secure_pages(void* pages, std::size_t size) noexcept {
  if (report_exclusion().include != nullptr) report_exclusion().include(pages);
  ::VirtualUnlock(pages, size);
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace amberlocker
