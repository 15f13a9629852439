// Process hardening on Windows. The counterpart of PR_SET_DUMPABLE 0 is the process's own access
// list: other processes of the same user may wait for it, ask its exit status and end it, but no
// longer open it to read or write its memory (nor to dump it, which needs the same right); an
// administrator with the debug privilege still can, as root can on Linux. The counterpart of
// RLIMIT_CORE 0: a crash ends the process at once, before Windows Error Reporting could write a
// dump of it, and without its dialog.
#include "vault/process_hardening.h"

#include <aclapi.h>
#include <windows.h>

#include <vector>

#include "vault/platform/windows/owner_only.h"

namespace amberlocker {
namespace {

[[maybe_unused]] LONG WINAPI end_without_report(EXCEPTION_POINTERS* exception) {
  ::TerminateProcess(::GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The access list of the process: its user may synchronise with it, query it and end it, nothing
// else.
[[maybe_unused]] void restrict_process_access() noexcept {
  try {
    Sid user = current_user();
    const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(user.size());
    std::vector<BYTE> buffer(size);
    auto* acl = reinterpret_cast<ACL*>(buffer.data());
    if (::InitializeAcl(acl, size, ACL_REVISION) == 0 ||
        ::AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                              user.data()) == 0) {
      return;
    }
    ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
  } catch (...) {
    // No user to name: the access list stays as it was.
  }
}

}  // namespace

void harden_process() noexcept {
#ifndef AMBER_DEBUG_BUILD
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(end_without_report);
  restrict_process_access();
#endif
}

}  // namespace amberlocker
