#include "vault/process_hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace amberlocker {

// Stops core dumps and ptrace attaches by unprivileged processes, unless AMBER_DEBUG_BUILD is
// defined.
void harden_process() noexcept {
#ifndef AMBER_DEBUG_BUILD
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace amberlocker
