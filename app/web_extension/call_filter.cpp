#include "app/web_extension/call_filter.h"

#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace amberlocker::web_extension {
namespace {

struct Refusal {
  int call;
  int error;
};

// Calls refused whatever their arguments.
constexpr std::initializer_list<Refusal> REFUSED = {
    // Other processes' memory, and descriptors taken from them.
    {SCMP_SYS(ptrace), EPERM},
    {SCMP_SYS(process_vm_readv), EPERM},
    {SCMP_SYS(process_vm_writev), EPERM},
    {SCMP_SYS(pidfd_getfd), EPERM},
    // io_uring opens sockets and files by its own operations, past this filter; without it the
    // C library and the web view use the ordinary calls.
    {SCMP_SYS(io_uring_setup), ENOSYS},
    {SCMP_SYS(io_uring_enter), ENOSYS},
    {SCMP_SYS(io_uring_register), ENOSYS},
    // clone3 carries its flags in memory, where a filter cannot look: without it the C library
    // falls back to clone, whose flags are checked below.
    {SCMP_SYS(clone3), ENOSYS},
    // A file cut short by its path (the file system confinement covers it only from Landlock ABI 3).
    {SCMP_SYS(truncate), EPERM},
    // The web view component's own sandbox refuses its web process these.
    {SCMP_SYS(syslog), EPERM},
    {SCMP_SYS(uselib), EPERM},
    {SCMP_SYS(acct), EPERM},
    {SCMP_SYS(modify_ldt), EPERM},
    {SCMP_SYS(quotactl), EPERM},
    {SCMP_SYS(add_key), EPERM},
    {SCMP_SYS(keyctl), EPERM},
    {SCMP_SYS(request_key), EPERM},
    {SCMP_SYS(move_pages), EPERM},
    {SCMP_SYS(mbind), EPERM},
    {SCMP_SYS(get_mempolicy), EPERM},
    {SCMP_SYS(set_mempolicy), EPERM},
    {SCMP_SYS(migrate_pages), EPERM},
    {SCMP_SYS(unshare), EPERM},
    {SCMP_SYS(mount), EPERM},
    {SCMP_SYS(pivot_root), EPERM},
    {SCMP_SYS(perf_event_open), EPERM},
    {SCMP_SYS(personality), EPERM},
};

}  // namespace

std::optional<std::string> filter_calls() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return std::string("the call filter could not be made");
  // Every thread of the process, the ones already running included.
  int result = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
  for (const Refusal& refusal : REFUSED) {
    if (result == 0) result = seccomp_rule_add(filter, SCMP_ACT_ERRNO(refusal.error), refusal.call, 0);
  }
  // Sockets: local ones only.
  if (result == 0) {
    result = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_NE, AF_UNIX));
  }
  if (result == 0) {
    result = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socketpair), 1, SCMP_A0(SCMP_CMP_NE, AF_UNIX));
  }
  // No new user namespace (a namespace of its own would give it every capability there).
  if (result == 0) {
    result = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                              SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER));
  }
  // No typing into the terminal that the program was started from.
  if (result == 0) {
    result = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                              SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFU, TIOCSTI));
  }
  if (result == 0) result = seccomp_load(filter);
  seccomp_release(filter);
  if (result != 0) return std::string("the call filter was not installed: ") + std::strerror(-result);
  return std::nullopt;
}

}  // namespace amberlocker::web_extension
