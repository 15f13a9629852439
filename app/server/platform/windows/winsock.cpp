#include "app/server/platform/windows/winsock.h"

namespace amberlocker {

bool winsock_started() noexcept {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace amberlocker
