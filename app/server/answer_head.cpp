#include "app/server/answer_head.h"

namespace amberlocker {
namespace {

void add_field(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

}  // namespace

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "Unknown";
  }
}

std::string format_answer_head(const AnswerHead& head) {
  std::string out;
  out.reserve(256 + head.location.size());
  out += "HTTP/1.1 ";
  out += std::to_string(head.status);
  out += ' ';
  out += reason_phrase(head.status);
  out += "\r\n";
  // The names in alphabetical order.
  add_field(out, "Accept-Ranges", head.accept_ranges ? "bytes" : "");
  add_field(out, "Allow", head.allow);
  add_field(out, "Connection", "close");
  add_field(out, "Content-Length", std::to_string(head.content_length));
  add_field(out, "Content-Range", head.content_range);
  add_field(out, "Content-Type", head.content_type);
  add_field(out, "Location", head.location);
  add_field(out, "X-Content-Type-Options", "nosniff");
  out += "\r\n";
  return out;
}

}  // namespace amberlocker
