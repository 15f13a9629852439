#include "app/server/connection_stream.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "app/server/request_head.h"

namespace amberlocker {
namespace {

// Each read takes at most this much, so that little of what a client sends after its head is
// taken from the system with it.
constexpr std::size_t kReadChunk = 4096;
// The longest single wait; a longer limit is waited for in several.
constexpr std::chrono::milliseconds kLongestWait{60000};

}  // namespace

ConnectionStream::ConnectionStream(TcpConnection& connection, const ConnectionLimits& limits)
    : connection_(connection),
      limits_(limits),
      start_(Clock::now()),
      peer_address_(address_text(connection.peer_end())) {}

bool ConnectionStream::wait_until(TcpConnection::Direction direction, Clock::time_point limit) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - Clock::now());
    if (left.count() <= 0) return false;
    switch (connection_.wait(direction, std::min(left, kLongestWait))) {
      case TcpConnection::Readiness::ready:
        return true;
      case TcpConnection::Readiness::not_yet:
        continue;
      case TcpConnection::Readiness::failed:
        return false;
    }
  }
}

ConnectionStream::Clock::time_point ConnectionStream::next_byte_due() {
  if (!answer_started_) {
    answer_started_ = true;
    answer_start_ = Clock::now();
  }
  // bytes_sent_ / rate seconds after the grace, in whole seconds and the rest.
  const std::uint64_t rate = limits_.min_bytes_per_second;
  const auto due = answer_start_ + limits_.answer_grace + std::chrono::seconds(bytes_sent_ / rate) +
                   std::chrono::nanoseconds((bytes_sent_ % rate) * 1'000'000'000ULL / rate);
  return std::chrono::time_point_cast<Clock::duration>(due);
}

HeadBytes ConnectionStream::read_head() {
  HeadBytes head;
  HeadEnd end;
  std::array<char, kReadChunk> buffer;
  while (head.bytes.size() < limits_.max_request_bytes && Clock::now() < head_due()) {
    const std::size_t wanted = std::min(buffer.size(), limits_.max_request_bytes - head.bytes.size());
    // What has arrived is taken at once; only when nothing has does the read wait.
    const std::ptrdiff_t n = connection_.receive(std::span(buffer.data(), wanted));
    if (n == TcpConnection::kWouldBlock) {
      if (!wait_until(TcpConnection::Direction::receiving, std::min(Clock::now() + limits_.read_wait, head_due()))) {
        break;
      }
      continue;
    }
    if (n <= 0) break;  // the client's side has ended, or failed
    head.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    if (const std::optional<std::size_t> length = end.find(head.bytes)) {
      head.bytes.resize(*length);
      head.complete = true;
      break;
    }
  }
  return head;
}

bool ConnectionStream::on_schedule() {
  if (!cut_short_ && Clock::now() >= next_byte_due()) cut_short_ = true;
  return !cut_short_;
}

bool ConnectionStream::write(std::string_view bytes, std::size_t head_size) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (!on_schedule()) return false;
    // What the system takes at once is handed over; only when it takes nothing does the write wait.
    const std::ptrdiff_t n = connection_.send(bytes.substr(sent));
    if (n > 0) {
      const auto count = static_cast<std::size_t>(n);
      const std::size_t of_head = sent < head_size ? std::min(count, head_size - sent) : 0;
      bytes_sent_ += count;
      body_bytes_ += count - of_head;
      sent += count;
      continue;
    }
    if (n == TcpConnection::kWouldBlock &&
        wait_until(TcpConnection::Direction::sending, std::min(Clock::now() + limits_.write_wait, next_byte_due()))) {
      continue;
    }
    cut_short_ = true;
    return false;
  }
  return true;
}

}  // namespace amberlocker
