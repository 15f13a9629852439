// The fallback file server's reading of a request's head, on any bytes a client may send, and its
// reading of a Range header. The first input byte picks where the bytes are cut into the pieces in
// which they arrive; the next eight give a file size for the Range header. Besides crashes and
// sanitizer reports it checks that the head's end is found the same whatever the pieces, that a
// head that never ended is refused, that what an accepted head holds keeps the reader's rules, and
// that a served range lies inside the file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/server/byte_range.h"
#include "app/server/request_head.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace amberlocker;

constexpr std::array<std::string_view, 10> kMethods{"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                    "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Where HeadEnd finds the end when `bytes` arrive in pieces of `piece` bytes (all at once for 0).
std::optional<std::size_t> head_end_in_pieces(std::string_view bytes, std::size_t piece) {
  HeadEnd end;
  std::string arrived;
  if (piece == 0) piece = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    arrived.append(bytes.substr(at, piece));
    if (const std::optional<std::size_t> found = end.find(arrived)) return found;
  }
  return end.find(arrived);
}

void check_head(const RequestHead& head) {
  const int r = head.refusal;
  FUZZ_CHECK(r == 0 || r == 400 || r == 414 || r == 431, "a refusal with another status");
  if (r != 0) return;
  FUZZ_CHECK(std::find(kMethods.begin(), kMethods.end(), head.method) != kMethods.end(), "an unknown method");
  FUZZ_CHECK(head.version == "HTTP/1.1" || head.version == "HTTP/1.0", "another version");
  // An empty target ("GET #x HTTP/1.1") is left to the path's reader, which refuses it.
  FUZZ_CHECK(head.target.find_first_of(" #\n") == std::string::npos, "a target with a blank, a fragment or a line end");
  FUZZ_CHECK(head.fields.size() <= kMaxHeaderFields, "more fields than the limit");
  for (const HeaderField& field : head.fields) {
    FUZZ_CHECK(!field.name.empty() && std::all_of(field.name.begin(), field.name.end(), is_token_char),
               "a field name that is not a token");
    FUZZ_CHECK(field.value.find('\n') == std::string::npos, "a field value with a line feed");
    FUZZ_CHECK(field.value.empty() || (field.value.front() != ' ' && field.value.front() != '\t' &&
                                       field.value.back() != ' ' && field.value.back() != '\t'),
               "a field value with blanks around it");
    FUZZ_CHECK(head.count(field.name) >= 1 && head.value(field.name).has_value(), "a field that is not found");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const std::size_t piece = data[0] % 17;
  std::uint64_t file_size = 0;
  for (std::size_t i = 1; i < 9; ++i) file_size = file_size << 8 | data[i];
  file_size %= std::uint64_t{1} << 40;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 9), size - 9);

  const std::optional<std::size_t> end = head_end_in_pieces(bytes, 0);
  FUZZ_CHECK(head_end_in_pieces(bytes, piece) == end, "the head's end depends on how the bytes arrive");
  FUZZ_CHECK(!end || (*end <= bytes.size() && bytes.substr(0, *end).back() == '\n'),
             "a head that does not end with a line end");
  const RequestHead head = end ? parse_request_head(bytes.substr(0, *end), true) : parse_request_head(bytes, false);
  if (!end) FUZZ_CHECK(head.refusal != 0, "a head that never ended is accepted");
  check_head(head);

  const std::string_view range = head.refusal == 0 && head.value("Range") ? *head.value("Range") : bytes;
  const RangeAnswer answer = answer_range(range, file_size);
  if (answer.kind == RangeAnswer::Kind::part) {
    FUZZ_CHECK(answer.length > 0 && answer.first < file_size && answer.length <= file_size - answer.first,
               "a range outside the file");
  }
  return 0;
}
