// Interrupt and termination requests on Windows: a console control handler. Windows runs it on a
// thread of its own while the main thread goes on; it closes the listening socket and ends the
// process at once, as a signal handler does on POSIX systems, with the status that the POSIX
// systems give the signal of the same meaning.
#include <windows.h>

#include "app/server/file_server.h"
#include "app/shell/signals.h"

namespace amberlocker {
namespace {

std::atomic<FileServer*> serving{nullptr};

// 128 + the number of the POSIX signal of the same meaning.
constexpr UINT kInterrupted = 128 + 2;  // SIGINT
constexpr UINT kHungUp = 128 + 1;       // SIGHUP
constexpr UINT kTerminated = 128 + 15;  // SIGTERM

BOOL WINAPI on_control_event(DWORD event) {
  UINT status = kTerminated;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      status = kInterrupted;
      break;
    case CTRL_CLOSE_EVENT:
      status = kHungUp;
      break;
    default:  // CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
      break;
  }
  if (FileServer* server = serving.load()) server->stop();
  // At once, as _exit does: nothing of the process runs on, no library's exit code included (the
  // main thread may hold any of its locks).
  ::TerminateProcess(::GetCurrentProcess(), status);
  return TRUE;
}

}  // namespace

void install_signal_handlers() { ::SetConsoleCtrlHandler(on_control_event, TRUE); }

void set_serving(FileServer* server) noexcept { serving.store(server); }

}  // namespace amberlocker
