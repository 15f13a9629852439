#include "app/server/content_type.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "vault/ascii.h"
#include "vault/path_text.h"

namespace amberlocker {
namespace {

// Keys must be lower case and without the dot, because the lookup lowers only the file's
// extension: an entry "PNG" would never match. The array's length has to grow with each added
// entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kTypes{{
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"xml", "application/xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
}};

}  // namespace

std::string_view content_type_for(const std::filesystem::path& file) {
  std::string extension = path_text(file.extension());
  if (extension.size() > 1) {
    extension = ascii_lower(std::string_view(extension).substr(1));
    for (const auto& [known, type] : kTypes) {
      if (known == extension) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace amberlocker
