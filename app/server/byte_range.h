#pragma once
// What a Range header asks of a file: the server answers one range of bytes, and answers the whole
// file for a list of several (which HTTP allows), rather than a multipart answer. Pure text work.
#include <cstdint>
#include <string_view>

namespace amberlocker {

struct RangeAnswer {
  enum class Kind {
    whole,          // the whole file, 200
    part,           // the bytes [first, first + length), 206
    unsatisfiable,  // 416: the one range lies outside the file, or the header cannot be read
  };
  Kind kind = Kind::whole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// The answer for a file of `size` bytes to the Range header's value `range`: "bytes=" and a list of
// ranges separated by ',' and optional blanks, each "first-last", "first-" or "-suffix" with
// decimal numbers (both left out: no bytes at all); a range whose first byte lies after its last
// makes the whole header unreadable. One range is served when it starts inside the file and, when
// it names an end, ends inside it too; a suffix of the file when it asks for at least one byte (at
// most the whole file).
RangeAnswer answer_range(std::string_view range, std::uint64_t size);

}  // namespace amberlocker
