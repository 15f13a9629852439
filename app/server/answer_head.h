#pragma once
// The head of one of the server's answers: the status line and the header fields that it ever
// sends, in one order. Every answer closes its connection and says nosniff, so that no browser
// takes what it gets for another type than the one it is given.
#include <cstdint>
#include <string>
#include <string_view>

namespace amberlocker {

struct AnswerHead {
  int status = 200;
  std::uint64_t content_length = 0;
  std::string_view content_type;  // left out when empty
  std::string content_range;      // left out when empty
  std::string location;           // left out when empty
  std::string_view allow;         // left out when empty
  bool accept_ranges = false;     // "Accept-Ranges: bytes"
};

// The status's reason phrase ("Not Found"); "Unknown" for a status that the server never sends.
std::string_view reason_phrase(int status);

// "HTTP/1.1 <status> <reason>", the fields, and the blank line that ends the head.
std::string format_answer_head(const AnswerHead& head);

}  // namespace amberlocker
