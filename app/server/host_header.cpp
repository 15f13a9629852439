/*
 * Splits the value at its last colon and compares the port as text, so "localhost:07755" does not
 * match port 7755.
 */
#include "app/server/host_header.h"

#include <string>

#include "vault/ascii.h"

namespace amberlocker {

bool is_local_host_header(std::string_view value, std::string_view listen_host, int port) {
  std::string_view name = value;
  const std::size_t colon = value.rfind(':');
  if (colon == std::string_view::npos) {
    if (port != 80) return false;
  } else {
    if (value.substr(colon + 1) != std::to_string(port)) return false;
    name = value.substr(0, colon);
  }
  // Without the emptiness test, an empty `listen_host` would accept ":7755", whose name is empty.
  return equals_ignoring_ascii_case(name, "127.0.0.1") || equals_ignoring_ascii_case(name, "localhost") ||
         (!listen_host.empty() && equals_ignoring_ascii_case(name, listen_host));
}

}  // namespace amberlocker
