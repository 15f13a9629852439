#pragma once
// Numbers read in the "C" locale whatever the program's locale: the decimal point is '.'.

namespace amberlocker {

// Reads the whole of `text`, a JSON number (already checked to be one, ended by a NUL), as a double,
// rounded as strtod rounds. False when the "C" locale cannot be had; a number beyond the range of a
// double reads as an infinity.
bool read_c_number(const char* text, double& value) noexcept;

}  // namespace amberlocker
