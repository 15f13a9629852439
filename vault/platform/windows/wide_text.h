#pragma once
// UTF-8, the program's text, and UTF-16, the wide text of Windows' calls, for the Windows code of
// every folder. A sequence that is not valid in its encoding (a lone surrogate, a stray byte) turns
// into U+FFFD.
#include <string>
#include <string_view>

namespace amberlocker {

std::wstring wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);

}  // namespace amberlocker
