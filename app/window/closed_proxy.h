#pragma once
// The web view's network process is the one process that opens connections for the page, and it
// opens some of its own ahead of the navigation policy: for a link that is clicked, it connects to
// the link's host (resolving the name first) while the navigation is still being decided. So that
// nothing the page does reaches the network, or even the resolver, every connection of the context
// goes through a proxy that is a closed port: a TCP port of 127.0.0.1 that this process holds bound
// and never listens on. With a proxy the network process resolves no name (the proxy would), and
// every connection to that port is refused at once; nobody else can take the port while it is held.
#include <webkit2/webkit2.h>

namespace amberlocker::gtk {

// Binds the closed port and makes it the proxy of every address for `context`'s network; the port
// stays held for as long as `context` exists. Throws std::runtime_error when no port can be bound.
void send_network_to_a_closed_port(WebKitWebContext* context);

}  // namespace amberlocker::gtk
