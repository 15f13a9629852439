#include "app/server/request_head.h"

#include <algorithm>
#include <array>

#include "vault/ascii.h"

namespace amberlocker {
namespace {

constexpr std::array<std::string_view, 10> kMethods{"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                    "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};

constexpr std::string_view kLineEnd = "\r\n";

// The characters of a token (a header field's name).
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next line of `text` from `at` on, with its line end; the rest of `text` when no '\n' comes.
std::string_view line_at(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
}

bool ends_with_crlf(std::string_view line) { return line.size() >= 2 && line.substr(line.size() - 2) == kLineEnd; }

// Fills method, target and version from the request line (without its line end); false when it is
// not a request line that this server reads.
bool read_request_line(std::string_view line, RequestHead& head) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(line.find(' ', at), line.size());
    const std::string_view field = line.substr(at, end - at);
    if (count == 0) head.method = field;
    if (count == 1) head.target = field.substr(0, field.find('#'));
    if (count == 2) head.version = field;
    ++count;
    at = end;
  }
  if (count != 3 || line.find('\0') != std::string_view::npos) return false;
  if (std::find(kMethods.begin(), kMethods.end(), head.method) == kMethods.end()) return false;
  return head.version == "HTTP/1.1" || head.version == "HTTP/1.0";
}

// One header line without its line end; false when it is malformed.
bool read_field(std::string_view line, RequestHead& head) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  if (!std::all_of(name.begin(), name.end(), is_token_char)) return false;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  head.fields.push_back({std::string(name), std::string(value)});
  return true;
}

}  // namespace

std::size_t RequestHead::count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(fields.begin(), fields.end(), [&](const HeaderField& field) {
    return equals_ignoring_ascii_case(field.name, name);
  }));
}

std::optional<std::string_view> RequestHead::value(std::string_view name) const {
  for (const HeaderField& field : fields) {
    if (equals_ignoring_ascii_case(field.name, name)) return field.value;
  }
  return std::nullopt;
}

std::optional<std::size_t> HeadEnd::find(std::string_view bytes) {
  for (; scanned_ < bytes.size(); ++scanned_) {
    if (bytes[scanned_] != '\n') continue;
    const std::string_view line = bytes.substr(line_start_, scanned_ + 1 - line_start_);
    line_start_ = scanned_ + 1;
    if (line == "\r\n" || line == "\n") return ++scanned_;
  }
  return std::nullopt;
}

RequestHead parse_request_head(std::string_view head, bool complete) {
  RequestHead parsed;
  const std::string_view request_line = line_at(head, 0);
  if (request_line.size() > kMaxRequestLineBytes) {
    parsed.refusal = 414;
    return parsed;
  }
  if (!ends_with_crlf(request_line) ||
      !read_request_line(request_line.substr(0, request_line.size() - kLineEnd.size()), parsed)) {
    parsed.refusal = 400;
    return parsed;
  }
  for (std::size_t at = request_line.size(); at < head.size();) {
    const std::string_view line = line_at(head, at);
    at += line.size();
    if (line == kLineEnd) break;  // the blank line: the end of the head
    if (!ends_with_crlf(line) || line.size() > kMaxHeaderLineBytes ||
        !read_field(line.substr(0, line.size() - kLineEnd.size()), parsed)) {
      parsed.refusal = 400;
      return parsed;
    }
  }
  if (!complete) {
    parsed.refusal = 400;
  } else if (parsed.fields.size() > kMaxHeaderFields) {
    parsed.refusal = 431;
  }
  return parsed;
}

}  // namespace amberlocker
