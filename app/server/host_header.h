#pragma once
// Which Host header values name this server, so that pages of other sites that a browser reaches
// through a rebound DNS name are refused.
#include <string_view>

namespace amberlocker {

// True when `value` is "127.0.0.1", "localhost" or `listen_host`, compared without regard to
// letter case, followed by ":" and exactly the decimal `port` (the port may be left out only when
// it is 80).
bool is_local_host_header(std::string_view value, std::string_view listen_host, int port);

}  // namespace amberlocker
