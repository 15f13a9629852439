#include "app/window/closed_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace amberlocker::gtk {
namespace {

// The key under which the context keeps the held socket.
constexpr const char* HELD_PORT = "amberlocker-closed-port";

struct HeldSocket {
  int fd;
};

void release(gpointer data) {
  auto* held = static_cast<HeldSocket*>(data);
  ::close(held->fd);
  delete held;
}

[[noreturn]] void fail(const char* step, int error) {
  throw std::runtime_error(std::string("cannot hold a closed loopback port for the page's network (") + step +
                           "): " + std::strerror(error));
}

}  // namespace

void send_network_to_a_closed_port(WebKitWebContext* context) {
  // No SO_REUSEADDR or SO_REUSEPORT: while this socket is bound, no other socket of any process
  // binds the port, on 127.0.0.1 or on a wildcard address. It never listens, so a connection to it
  // is refused. Close-on-exec: no child process inherits it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket", errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const int error = errno;
    ::close(fd);
    fail("bind", error);
  }
  g_object_set_data_full(G_OBJECT(context), HELD_PORT, new HeldSocket{fd}, release);

  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const gchar* const no_exceptions[] = {nullptr};  // loopback and local names go through it too
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), no_exceptions);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace amberlocker::gtk
