#pragma once
// Paths as the program's text, which is UTF-8 everywhere: a path given on the command line comes in
// as UTF-8, and messages name paths in UTF-8. On POSIX systems a path is its bytes either way; on
// Windows a path is wide (UTF-16) text, which the conversions translate.
#include <filesystem>
#include <string>
#include <string_view>

namespace amberlocker {

inline std::filesystem::path path_from_text(std::string_view utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }

inline std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace amberlocker
