#pragma once
// One accepted connection of the file server as the server reads its request's head and writes its
// answer, within the limits that keep one client from holding the server (it answers one
// connection at a time):
//  - reading: at most `max_request_bytes` in all, each read waiting at most `read_wait`, and all
//    of them done within `head_deadline` of the connection's start;
//  - writing: each write waiting at most `write_wait` for the client to take something, and the
//    answer kept on a schedule: its byte n is handed to the system by `answer_grace` +
//    n / `min_bytes_per_second` after the answer's first write.
// A write that misses its limit cuts the answer short: that write and every later one fail.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/server/tcp_connection.h"

namespace amberlocker {

struct ConnectionLimits {
  std::size_t max_request_bytes;
  std::chrono::milliseconds read_wait;
  std::chrono::milliseconds head_deadline;
  std::chrono::milliseconds write_wait;
  std::chrono::milliseconds answer_grace;
  std::uint64_t min_bytes_per_second;
};

// What came of a request's head.
struct HeadBytes {
  std::string bytes;  // the head, up to and with its blank line; all that came when it never ended
  bool complete = false;
};

class ConnectionStream {
 public:
  using Clock = std::chrono::steady_clock;

  // `connection` stays the caller's and must outlive the stream; the limits' clock starts now.
  ConnectionStream(TcpConnection& connection, const ConnectionLimits& limits);

  // Reads until the head's blank line has come, within the reading limits, or until the client
  // ends its side, fails, sends nothing in time or reaches the cap. What comes after the head is
  // not looked at.
  HeadBytes read_head();

  // Hands all of `bytes` to the system, within the writing limits; the first `head_size` of them
  // are the answer's head, the rest its body. False when the answer has been cut short.
  bool write(std::string_view bytes, std::size_t head_size = 0);
  // Whether the answer may go on: it is not cut short and not behind its schedule (which cuts it
  // short). Does not wait; a write waits for the client itself.
  bool on_schedule();
  // Cuts the answer short: nothing more of it is written.
  void cut_off() { cut_short_ = true; }

  // The peer's numeric address ("127.0.0.1"); empty when the system cannot tell.
  const std::string& peer_address() const { return peer_address_; }
  // The bytes of the answer's body handed to the system.
  std::uint64_t body_bytes_sent() const { return body_bytes_; }
  // Whether the answer was cut short: the client went away or missed a limit, or cut_off().
  bool cut_short() const { return cut_short_; }

 private:
  // Waits until the connection is ready for `direction` or `limit` has come: whether it is ready.
  bool wait_until(TcpConnection::Direction direction, Clock::time_point limit);
  // When the request's head must be complete.
  Clock::time_point head_due() const { return start_ + limits_.head_deadline; }
  // When the answer's next byte is due (its schedule starts with the first call).
  Clock::time_point next_byte_due();

  TcpConnection& connection_;
  ConnectionLimits limits_;
  Clock::time_point start_;
  std::string peer_address_;
  Clock::time_point answer_start_{};
  bool answer_started_ = false;
  bool cut_short_ = false;
  std::uint64_t bytes_sent_ = 0;
  std::uint64_t body_bytes_ = 0;
};

}  // namespace amberlocker
