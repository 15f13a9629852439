#pragma once
// The benchmarks' own small HTTP client for loopback servers: one GET per connection
// ("Connection: close"), read to the end, every step within a time limit.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace amberlocker::bench {

// A port on 127.0.0.1 that was free a moment ago (for servers that cannot pick their own).
int free_loopback_port();

// Whether something accepts connections on 127.0.0.1:port within `limit`.
bool wait_until_listening(int port, std::chrono::milliseconds limit);

struct HttpAnswer {
  int status = 0;    // 0 when no status line arrived
  std::string head;  // the status line and the header fields
  std::string body;  // left empty when an on_body function takes the body
  unsigned long long body_bytes = 0;
  double seconds = 0;     // from connecting to the end of the answer
  bool complete = false;  // the server closed the connection before the limit
};

// GET `target` from 127.0.0.1:port. on_body, when given, receives each piece of the body instead
// of HttpAnswer::body; on_wait is called at least every 10 ms while the client waits (for
// sampling a server's state meanwhile).
HttpAnswer http_get(int port, const std::string& target, std::chrono::milliseconds limit,
                    const std::function<void(const char*, std::size_t)>& on_body = {},
                    const std::function<void()>& on_wait = {});

}  // namespace amberlocker::bench
