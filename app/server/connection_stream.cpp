/*
 * Carries one connection's bytes between the socket and the HTTP library while holding both
 * directions to time and size limits. Reads go through a small buffer and count against the
 * request's limit; writes go straight to the socket and are counted twice, once for the answer's
 * schedule and once to tell body from head. Both try the socket first without blocking and fall
 * back on wait_until, which polls up to a deadline. A failed write sets a flag that makes later
 * writes fail too.
 */
#include "app/server/connection_stream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace amberlocker {
namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";
// Where a head's status starts: "HTTP/1.1 " is 9 bytes long.
constexpr std::size_t kStatusDigit = 9;

// The numeric address and port of a socket address; nothing changed when it is not an IP one.
void numeric_address(const sockaddr_storage& address, std::string& ip, int& port) {
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return;
  }
  ip = host;
  port = std::atoi(service);
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

ConnectionStream::ConnectionStream(int sock, const ConnectionLimits& limits)
    : sock_(sock), limits_(limits), start_(Clock::now()) {
  socklen_t size = sizeof local_end_;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&local_end_), &size) != 0) local_end_ = {};
  size = sizeof peer_end_;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&peer_end_), &size) != 0) peer_end_ = {};
  numeric_address(local_end_, local_ip_, local_port_);
  numeric_address(peer_end_, peer_ip_, peer_port_);
}

bool ConnectionStream::wait_until(short events, Clock::time_point limit) const {
  for (;;) {
    // Rounded up, so that 0.4 ms left still polls for 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{sock_, events, 0};
    // The cap keeps the cast to int in range; a longer wait goes round the loop again.
    const int ready =
        ::poll(&entry, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000)));
    // Errors and hang-ups also count as ready; the recv or send that follows reports them.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

ConnectionStream::Clock::time_point ConnectionStream::head_due() const { return start_ + limits_.head_deadline; }

ConnectionStream::Clock::time_point ConnectionStream::next_byte_due() const {
  if (!answer_started_) {
    answer_started_ = true;
    answer_start_ = Clock::now();
  }
  // bytes_sent_ / rate seconds after the grace, in whole seconds and the rest.
  const std::uint64_t rate = limits_.min_bytes_per_second;
  // At 1000 bytes a second, 2500 bytes sent give 2 s plus 500 ms. Multiplying only the remainder
  // keeps a large byte count from overflowing 64 bits. The rate must not be zero.
  const auto due = answer_start_ + limits_.answer_grace + std::chrono::seconds(bytes_sent_ / rate) +
                   std::chrono::nanoseconds((bytes_sent_ % rate) * 1'000'000'000ULL / rate);
  return std::chrono::time_point_cast<Clock::duration>(due);
}

bool ConnectionStream::is_readable() const {
  return wait_until(POLLIN, std::min(Clock::now() + limits_.read_wait, head_due()));
}

bool ConnectionStream::is_writable() const {
  if (!cut_short_ && Clock::now() >= next_byte_due()) cut_short_ = true;
  return !cut_short_;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (next_ == end_) {
    // A spent allowance reads as end of stream (0), not as an error (-1).
    if (total_read_ >= limits_.max_request_bytes) return 0;
    const std::size_t wanted = std::min(buffer_.size(), limits_.max_request_bytes - total_read_);
    ssize_t n = 0;
    for (;;) {
      // Checked before every attempt, so a client that sends a byte at a time cannot stretch the
      // deadline.
      if (Clock::now() >= head_due()) return -1;
      // What has arrived is taken at once; only when nothing has does the read wait.
      n = ::recv(sock_, buffer_.data(), wanted, MSG_DONTWAIT);
      if (n >= 0) break;
      if (errno == EINTR) continue;
      if (!would_block(errno) || !is_readable()) return -1;
    }
    if (n == 0) return 0;
    total_read_ += static_cast<std::size_t>(n);
    next_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(size, end_ - next_);
  std::memcpy(ptr, buffer_.data() + next_, n);
  next_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    if (!is_writable()) return -1;
    // What the system takes at once is handed over; only when it takes nothing does the write wait.
    const ssize_t n = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      count_written(ptr + sent, static_cast<std::size_t>(n));
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The wait ends at the earlier of the two limits, so a slow client is held to the schedule
    // even within write_wait.
    if (n < 0 && would_block(errno) &&
        wait_until(POLLOUT, std::min(Clock::now() + limits_.write_wait, next_byte_due()))) {
      continue;
    }
    cut_short_ = true;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

void ConnectionStream::count_written(const char* ptr, std::size_t size) {
  bytes_sent_ += size;
  std::size_t i = 0;
  while (in_head_ && i < size) {
    const char c = ptr[i++];
    // The count is compared before it is raised, so it is the byte's index from 0: in "HTTP/1.1
    // 100" index 9 holds the '1'.
    if (head_bytes_++ == kStatusDigit) interim_head_ = c == '1';
    if (c == kBlankLine[blank_line_match_]) {
      ++blank_line_match_;
    } else {
      // A mismatching '\r' may itself begin the blank line: in "\r\r\n\r\n" the second one
      // restarts the match at 1. The match survives between calls, so a blank line split over two
      // writes is still found.
      blank_line_match_ = c == kBlankLine[0] ? 1 : 0;
    }
    if (blank_line_match_ == kBlankLine.size()) {
      // An interim answer ("HTTP/1.1 100 Continue") is followed by the answer's own head.
      in_head_ = interim_head_;
      blank_line_match_ = 0;
      head_bytes_ = 0;
      interim_head_ = false;
    }
  }
  // i stands just past the head: for 150 bytes with a 100-byte head, 50 are body. Once the head is
  // over, i stays 0 and the whole piece counts.
  if (!in_head_) body_bytes_ += size - i;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = peer_ip_;
  port = peer_port_;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = local_ip_;
  port = local_port_;
}

}  // namespace amberlocker
