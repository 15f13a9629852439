#include "app/server/byte_range.h"

#include <limits>
#include <optional>
#include <vector>

namespace amberlocker {
namespace {

// A range as written: each bound is nothing when it is left out.
struct WrittenRange {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
};

// The decimal number at the start of `text`, which it moves past; nothing when none is there (and
// `overflow` set when it does not fit a signed 64-bit count, as no file offset does).
std::optional<std::uint64_t> read_number(std::string_view& text, bool& overflow) {
  std::size_t digits = 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    if (value > (kMax - digit) / 10) overflow = true;
    value = value * 10 + digit;
    ++digits;
  }
  text.remove_prefix(digits);
  if (digits == 0) return std::nullopt;
  return value;
}

// The ranges of the header; nothing when it cannot be read.
std::optional<std::vector<WrittenRange>> read_ranges(std::string_view range) {
  constexpr std::string_view kUnit = "bytes=";
  if (range.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  range.remove_prefix(kUnit.size());
  std::vector<WrittenRange> ranges;
  bool overflow = false;
  for (;;) {
    WrittenRange written;
    written.first = read_number(range, overflow);
    if (range.empty() || range.front() != '-') return std::nullopt;
    range.remove_prefix(1);
    written.last = read_number(range, overflow);
    if (overflow || (written.first && written.last && *written.first > *written.last)) return std::nullopt;
    ranges.push_back(written);
    if (range.empty()) return ranges;
    if (range.front() != ',') return std::nullopt;
    range.remove_prefix(1);
    while (!range.empty() && (range.front() == ' ' || range.front() == '\t')) range.remove_prefix(1);
  }
}

}  // namespace

RangeAnswer answer_range(std::string_view range, std::uint64_t size) {
  const std::optional<std::vector<WrittenRange>> ranges = read_ranges(range);
  if (!ranges) return {RangeAnswer::Kind::unsatisfiable};
  if (ranges->size() > 1) return {RangeAnswer::Kind::whole};
  const WrittenRange& one = ranges->front();
  if (size == 0) return {RangeAnswer::Kind::unsatisfiable};
  if (!one.first) {
    // The last `suffix` bytes, at most all of them.
    if (!one.last || *one.last == 0) return {RangeAnswer::Kind::unsatisfiable};
    const std::uint64_t length = std::min(*one.last, size);
    return {RangeAnswer::Kind::part, size - length, length};
  }
  if (*one.first >= size || (one.last && *one.last >= size)) return {RangeAnswer::Kind::unsatisfiable};
  const std::uint64_t last = one.last ? *one.last : size - 1;
  return {RangeAnswer::Kind::part, *one.first, last - *one.first + 1};
}

}  // namespace amberlocker
