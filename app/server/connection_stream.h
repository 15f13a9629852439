#pragma once
// One accepted connection of the file server as the HTTP library reads and writes it, within the
// limits that keep one client from holding the server (it answers one connection at a time):
//  - reading: at most `max_request_bytes` in all, each read waiting at most `read_wait`, and all
//    of them done within `head_deadline` of the connection's start;
//  - writing: each write waiting at most `write_wait` for the client to take something, and the
//    answer kept on a schedule: its byte n is handed to the system by `answer_grace` +
//    n / `min_bytes_per_second` after the answer's first write.
// A write that misses its limit cuts the answer short: that write and every later one fail.
#include <httplib.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace amberlocker {

struct ConnectionLimits {
  std::size_t max_request_bytes;
  std::chrono::milliseconds read_wait;
  std::chrono::milliseconds head_deadline;
  std::chrono::milliseconds write_wait;
  std::chrono::milliseconds answer_grace;
  std::uint64_t min_bytes_per_second;
};

class ConnectionStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  // `sock`: a connected socket, which stays the caller's to close; the limits' clock starts now.
  ConnectionStream(int sock, const ConnectionLimits& limits);

  // Waits for something to read, within the reading limits.
  bool is_readable() const override;
  // Whether the answer may go on: it is not cut short and not behind its schedule. Does not wait;
  // a write waits for the client itself.
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  // Sends all of `size` bytes (answering `size`) or fails (-1): a partial write would be taken for
  // a whole one by the library's callers that do not look at the count.
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

  // The peer's numeric address ("127.0.0.1"); empty when the system cannot tell.
  const std::string& peer_address() const { return peer_ip_; }
  // The addresses of the two ends as getsockname and getpeername gave them at the start (family
  // AF_UNSPEC when they could not).
  const sockaddr_storage& local_end() const { return local_end_; }
  const sockaddr_storage& peer_end() const { return peer_end_; }
  // The bytes of the answer's body handed to the system: what follows the blank line that ends
  // the last answer head written (an interim "100 Continue" head is not the answer's).
  std::uint64_t body_bytes_sent() const { return body_bytes_; }
  // Whether a write failed: the client went away, or missed a limit.
  bool cut_short() const { return cut_short_; }

 private:
  bool wait_until(short events, Clock::time_point limit) const;
  // When the request's head must be complete.
  Clock::time_point head_due() const;
  // When the answer's next byte is due (its schedule starts with the first call).
  Clock::time_point next_byte_due() const;
  void count_written(const char* ptr, std::size_t size);

  int sock_;
  ConnectionLimits limits_;
  Clock::time_point start_;
  mutable Clock::time_point answer_start_{};
  mutable bool answer_started_ = false;
  mutable bool cut_short_ = false;

  sockaddr_storage local_end_{};
  sockaddr_storage peer_end_{};
  std::string peer_ip_;
  int peer_port_ = 0;
  std::string local_ip_;
  int local_port_ = 0;

  std::array<char, 4096> buffer_{};
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::size_t total_read_ = 0;

  std::uint64_t bytes_sent_ = 0;
  // Finding the end of each answer head among the bytes written.
  bool in_head_ = true;
  unsigned blank_line_match_ = 0;  // how much of "\r\n\r\n" the last bytes written match
  std::size_t head_bytes_ = 0;     // of the head being written
  bool interim_head_ = false;      // its status is 1xx
  std::uint64_t body_bytes_ = 0;
};

}  // namespace amberlocker
