#pragma once
// A request's head, the request line and the header fields up to the blank line, taken apart from
// the bytes that a client sent, within the server's limits. Pure text work.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amberlocker {

// The longest request line, and the longest header line, with their line ends.
inline constexpr std::size_t kMaxRequestLineBytes = 8192;
inline constexpr std::size_t kMaxHeaderLineBytes = 8192;
// More header fields than this are refused.
inline constexpr std::size_t kMaxHeaderFields = 100;

struct HeaderField {
  std::string name;   // as sent
  std::string value;  // without the blanks around it
};

struct RequestHead {
  // 0 when the head can be answered; else the status that refuses it: 400 (malformed, or it ended
  // before its blank line), 414 (the request line is too long) or 431 (too many header fields).
  int refusal = 0;
  // What the request line holds, for the log also when it is refused: its first three fields as
  // sent (the target without a fragment), empty where there are fewer or the line could not be
  // read at all.
  std::string method;
  std::string target;
  std::string version;
  std::vector<HeaderField> fields;

  // How many fields have the name `name`, compared without regard to ASCII letter case.
  std::size_t count(std::string_view name) const;
  // The value of the first such field; nothing when there is none.
  std::optional<std::string_view> value(std::string_view name) const;
};

// Finds the end of a head among bytes that arrive piece by piece: each call looks only at what
// came since the last one.
class HeadEnd {
 public:
  // The length of the head in `bytes` (up to and with the blank line that ends it) once that line
  // is there; nothing before. `bytes` holds what came before as it was.
  std::optional<std::size_t> find(std::string_view bytes);

 private:
  std::size_t scanned_ = 0;     // bytes looked at
  std::size_t line_start_ = 0;  // where the line being scanned starts
};

// Takes a head apart. `head` is a whole head as HeadEnd found it (`complete`), or all that came
// of one that never ended: the connection ended, a limit was reached.
//  - The request line: at most kMaxRequestLineBytes long, method, target and version separated by
//    spaces (runs of them count as one), ended by CRLF, without NUL; the method one of HTTP's (in
//    capitals), the version HTTP/1.0 or HTTP/1.1. A fragment ('#' on) is dropped from the target.
//  - Each header line ends with CRLF and is at most kMaxHeaderLineBytes long; its name is a token
//    directly followed by ':'; its value is every byte after that but the blanks (spaces, tabs)
//    at either end.
RequestHead parse_request_head(std::string_view head, bool complete);

}  // namespace amberlocker
