#pragma once
// The process's standard streams as bytes, for the programs' console text: what is written arrives
// as it is (no line end is changed, "\n" stays one line feed), and UTF-8 text shows as such. On
// Windows a stream that is a console is written as wide text (WriteConsoleW), anything else (a
// pipe, a file) byte for byte with WriteFile.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace amberlocker {

enum class StandardStream { output, error };

// Writes all of `text`, going on after short writes and interruptions. Answers 0, or the errno
// value of the failure (EPIPE when the reader is gone, EIO for a failure that has no errno value).
int write_standard_stream(StandardStream stream, std::string_view text) noexcept;

// Reads what standard input has, at most `buffer.size()` bytes, waiting until there is some:
// answers the count, 0 at the end of the input, -1 when it cannot be read.
std::ptrdiff_t read_standard_input(std::span<std::uint8_t> buffer) noexcept;

}  // namespace amberlocker
