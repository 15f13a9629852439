#pragma once
// The banner that a normal start prints: eleven lines. The uneven right edges of lines 3, 8 and 9
// are part of it.
#include <array>
#include <string>
#include <string_view>

namespace amberlocker {

std::array<std::string, 11> banner_lines(std::string_view version);

}  // namespace amberlocker
