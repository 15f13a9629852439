/*
 * Decides whether a request's Host value names this machine at the expected port, splitting it at
 * its last colon.
 */
#include "app/host_header.h"

#include <string>

namespace amberlocker {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_local_host_header(std::string_view value, std::string_view listen_host, int port) {
  std::string_view name = value;
  const std::size_t colon = value.rfind(':');
  // A value without a colon stands for HTTP's default port, so it passes only when port is 80.
  if (colon == std::string_view::npos) {
    if (port != 80) return false;
  } else {
    // Ports compare as text: for 8080, "localhost:08080" is refused.
    if (value.substr(colon + 1) != std::to_string(port)) return false;
    name = value.substr(0, colon);
  }
  return equals_ignoring_case(name, "127.0.0.1") || equals_ignoring_case(name, "localhost") ||
         (!listen_host.empty() && equals_ignoring_case(name, listen_host));
}

}  // namespace amberlocker
